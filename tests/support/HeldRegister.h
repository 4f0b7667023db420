#pragma once

#include "support/OtherProgram.h"
#include "support/TestRegister.h"

#include <memory>

// Another program holding the register so that no one else may read it:
// an exclusive transaction on the file, a table lock on the server. It lets
// go when it is dropped.
class HeldRegister {
public:
    explicit HeldRegister(const TestRegister &reg)
    {
        if (TestRegister::onPostgres()) {
            server_ = reg.open();
            server_->execute(QStringLiteral("begin"), {});
            server_->execute(QStringLiteral("lock table BD in access exclusive mode"), {});
        } else {
            file_ = std::make_unique<OtherProgram>(reg.connectionString());
            held_ = file_->exec(QStringLiteral("begin exclusive"));
        }
    }
    ~HeldRegister()
    {
        if (server_)
            server_->execute(QStringLiteral("rollback"), {});
        else if (file_)
            file_->exec(QStringLiteral("rollback"));
    }
    bool isHeld() const { return server_ || held_; }

private:
    std::unique_ptr<Engine> server_;
    std::unique_ptr<OtherProgram> file_;
    bool held_ = false;
};
