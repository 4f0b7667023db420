#pragma once

#include <QValidator>

// Caps a line edit at a number of characters counted as the register counts
// them (code points): QLineEdit's own maximum length counts UTF-16 units,
// so that a character outside the BMP would count twice. A change that
// would make the text longer is refused whole, never cut to fit.
class CharacterLimit : public QValidator {
    Q_OBJECT
public:
    explicit CharacterLimit(QObject *parent = nullptr);

    // 0: no limit.
    void setLimit(int limit) { limit_ = limit; }
    int limit() const { return limit_; }
    bool fits(const QString &text) const;

    State validate(QString &input, int &pos) const override;

private:
    int limit_ = 0;
};
