#pragma once

class Engine;

// One transaction of an engine: begun on construction, undone unless
// committed, so that every way out of a block of writes other than commit()
// leaves nothing of them.
class Transaction {
public:
    explicit Transaction(Engine &engine);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Engine &engine_;
    bool open_ = true;
};
