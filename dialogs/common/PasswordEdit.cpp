#include "dialogs/common/PasswordEdit.h"

#include "dialogs/logic/Passwords.h"
#include "dialogs/logic/Secrets.h"

#include <QLineEdit>
#include <QValidator>

namespace qvdlg {
namespace {

// A validator, not maxLength: the edit's own limit cuts a longer paste to fit, and the cut
// text would be taken for the password.
class LimitValidator : public QValidator {
public:
    LimitValidator(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    State validate(QString& input, int&) const override {
        if (input.size() > limit_ || !fitsCp1251(input)) {
            return Invalid;
        }
        return Acceptable;
    }

private:
    int limit_;
};

} // namespace

QLineEdit* makeLimitedEdit(QWidget* parent, const QString& objectName, int limit) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setValidator(new LimitValidator(limit, edit));
    return edit;
}

QLineEdit* makePasswordEdit(QWidget* parent, const QString& objectName) {
    QLineEdit* edit = makeLimitedEdit(parent, objectName, kPasswordLimit);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // a star
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    return edit;
}

void wipeEdit(QLineEdit* edit) {
    if (!edit) {
        return;
    }
    QString text = edit->text(); // shares the edit's own buffer: wiped in place
    wipe(text);
    edit->setText(QString()); // also drops the edit's undo history
}

} // namespace qvdlg
