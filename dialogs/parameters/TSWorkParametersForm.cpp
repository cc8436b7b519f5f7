// See TSWorkParametersForm.h. The pages are built in WorkParametersPages.cpp.
#include "dialogs/parameters/TSWorkParametersForm.h"

#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/OperatorMessages.h"
#include "dialogs/common/PasswordEdit.h"
#include "dialogs/common/WindowHost.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/logic/Passwords.h"
#include "platform/qt/Prompts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace qvdlg::parameters;

namespace {

// The apply's questions and warnings as the library's message boxes over the dialog.
class FormPrompts : public ApplyPrompts {
public:
    // Keeps a plain pointer and does not own the widget; Apply makes this object on its stack with
    // the form as owner.
    explicit FormPrompts(QWidget* owner) : owner_(owner) {}
    void warn(const QString& text) override { qvdlg::warnOperator(owner_, text); }
    bool ask(const QString& text) override { return qvdlg::askOperator(owner_, text); }

private:
    QWidget* owner_;
};

// Changes only the enabled state. The contents of a disabled widget stay and are still read by
// takePages, so the handlers clear them separately.
void enable(std::initializer_list<QWidget*> widgets, bool on) {
    for (QWidget* w : widgets) {
        w->setEnabled(on);
    }
}

} // namespace

// Builds the widgets and connects them but shows no parameters yet: the values are loaded by
// FormShow at the first show event. The pages are added in the order of their numbers, 1 to 5, and
// Apply relies on this order when it opens the page with a problem.
TSWorkParametersForm::TSWorkParametersForm(bool lowColour, QvParametersRegistry& registry,
                                           WorkParametersServices& services, QWidget* parent)
    : QDialog(parent), lowColour_(lowColour), registry_(registry), services_(services) {
    setObjectName(QStringLiteral("TSWorkParametersForm"));
    setWindowTitle(QStringLiteral("Параметри роботи"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    CPageControl = new QTabWidget(this);
    CPageControl->setObjectName(QStringLiteral("CPageControl"));
    // The dialog is as wide as its five tabs: no captions cut short, no scroll arrows.
    CPageControl->setUsesScrollButtons(false);
    CPageControl->setElideMode(Qt::ElideNone);
    buildStoragePage(addPage("P1TabSheet", QStringLiteral("Файлове сховище"),
                             QStringLiteral("Файлове сховище сертифікатів та СВС"), 1));
    buildProxyPage(addPage("P2TabSheet", QStringLiteral("Proxy-сервер"),
                           QStringLiteral("Proxy-сервер"), 2));
    // One builder makes both server pages; the last argument is false for TSP and true for OCSP.
    buildServerPage(addPage("P3TabSheet", QStringLiteral("TSP-сервер"),
                            QStringLiteral("TSP-сервер ЦСК"), 3),
                    false);
    buildServerPage(addPage("P4TabSheet", QStringLiteral("OCSP-сервер"),
                            QStringLiteral("OCSP-сервер ЦСК"), 4),
                    true);
    buildLdapPage(addPage("P5TabSheet", QStringLiteral("LDAP-сервер"),
                          QStringLiteral("LDAP-сервер ЦСК"), 5));

    auto makeButton = [this](const QString& text, const char* name) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        // A push button in a dialog is auto-default unless told otherwise and would take the Enter
        // key when focused. Turning this off leaves Enter to OK, the default button.
        button->setAutoDefault(false);
        return button;
    };
    OKButton = makeButton(QStringLiteral("OK"), "OKButton");
    OKButton->setDefault(true);
    CancelButton = makeButton(QStringLiteral("Відміна"), "CancelButton");
    ApplyButton = makeButton(QStringLiteral("Застосувати"), "ApplyButton");
    // The enabled state of this button is also the form's record of unsaved changes: changed sets
    // it, a successful Apply clears it, and OKClick and mayClose read it. Disabling the button for
    // another reason would make the form close without asking.
    ApplyButton->setEnabled(false);
    connect(OKButton, &QPushButton::clicked, this, &TSWorkParametersForm::OKClick);
    connect(CancelButton, &QPushButton::clicked, this, &TSWorkParametersForm::reject);
    connect(ApplyButton, &QPushButton::clicked, this, [this] { Apply(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(ApplyButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CPageControl);
    layout->addLayout(buttons);
    // The dialog keeps to its size hint, so the operator cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Must come after the pages are built, because it looks up the edits and check boxes that
    // exist at this moment.
    watchChanges();
}

// The body runs before the base class deletes the child widgets, so both edits still exist here
// and can be wiped.
TSWorkParametersForm::~TSWorkParametersForm() {
    qvdlg::wipeEdit(ProxyPasswordEdit);
    qvdlg::wipeEdit(LDAPServerPasswordEdit);
}

void TSWorkParametersForm::watchChanges() {
    // The search goes through nested children too, so an edit added to a page is watched without a
    // change here.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        connect(edit, &QLineEdit::textChanged, this, &TSWorkParametersForm::changed);
    }
    // Boxes that control other fields have a handler of their own; a box not listed gets plain
    // changed. Each listed handler must end in changed, directly or through the next handler in
    // its chain (UseProxyChanged, AuthProxyChanged, SaveProxyPasswordChanged, changed), because
    // the box gets no second connection for it.
    const std::pair<QCheckBox*, void (TSWorkParametersForm::*)()> switches[] = {
        {CheckCRLsCheckBox, &TSWorkParametersForm::CheckCRLsChanged},
        {UseProxyCheckBox, &TSWorkParametersForm::UseProxyChanged},
        {AuthProxyCheckBox, &TSWorkParametersForm::AuthProxyChanged},
        {SaveProxyPasswordCheckBox, &TSWorkParametersForm::SaveProxyPasswordChanged},
        {GetTSCheckBox, &TSWorkParametersForm::GetTSChanged},
        {ProcessOCSPCheckBox, &TSWorkParametersForm::ProcessOCSPChanged},
        {UseLDAPServerCheckBox, &TSWorkParametersForm::UseLDAPServerChanged},
        {LDAPServerAnonimousAccessCheckBox, &TSWorkParametersForm::LDAPAnonymousChanged},
    };
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        auto handler = &TSWorkParametersForm::changed;
        for (const auto& [which, h] : switches) {
            if (which == box) {
                handler = h;
            }
        }
        // A click by the operator and a change by a handler both run the box's handling.
        connect(box, &QCheckBox::toggled, this, handler);
    }
    connect(CBrowseButton, &QPushButton::clicked, this, &TSWorkParametersForm::BrowseClick);
    connect(RefreshCCRLsButton, &QPushButton::clicked, this, &TSWorkParametersForm::RefreshClick);
    connect(SetTSPServerByCButton, &QPushButton::clicked, this,
            [this] { serverFromCertificate(WorkParametersServices::Server::Tsp); });
    connect(SetOCSPServerByCButton, &QPushButton::clicked, this,
            [this] { serverFromCertificate(WorkParametersServices::Server::Ocsp); });
    connect(LDAPServerSetButton, &QPushButton::clicked, this,
            [this] { serverFromCertificate(WorkParametersServices::Server::Ldap); });
}

// ---- show -------------------------------------------------------------------------------

void TSWorkParametersForm::FormShow() {
    // While Loaded is false the handlers only bring the fields in line with the switches: they put
    // in no presets, open no certificate choice and do not enable Apply. It goes back to true as
    // the last step, when everything is in place.
    Loaded = false;
    Pages pages;
    setDefaults(pages);
    QStringList warnings;
    // Without stored parameters loadPages is not run at all, and the warnings list stays empty.
    bool loaded = registry_.ParametersPresent() && loadPages(registry_, pages, warnings);
    for (const QString& warning : warnings) {
        qvdlg::warnOperator(this, warning);
    }
    if (!loaded) {
        // Set again because a load that failed halfway may have left some pages changed.
        setDefaults(pages);
        // The "c" of "вcтановлені" is a Latin letter, as the operators have always seen it.
        qvdlg::warnOperator(this, QStringLiteral("Параметри роботи не знайдені у системному "
                                                 "реєстрі.\nВсі параметри роботи вcтановлені по "
                                                 "замовчанню"));
    }
    showPages(pages);
    // Called by hand because toggled fires only when a box changes: a box already in the wanted
    // state would leave its dependent fields with the wrong enabled state. They run after
    // showPages, so texts stored for a proxy that is switched off are cleared here.
    CheckCRLsChanged();
    GetTSChanged();
    ProcessOCSPChanged();
    UseLDAPServerChanged();
    UseProxyChanged();
    // Unsaved changes only when the defaults replaced what could not be read.
    ApplyButton->setEnabled(!loaded);
    CPageControl->setCurrentIndex(0);
    Loaded = true;
}

void TSWorkParametersForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window can get several show events, and loading again would throw away what the operator
    // has typed. The mark is set before the call, so a show event that arrives while FormShow is
    // running starts no second load.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TSWorkParametersForm::showPages(const Pages& pages) {
    // The earlier value is put back at the end, so FormShow, which calls this with Loaded false,
    // still has it false for the handlers that follow.
    const bool wasLoaded = Loaded;
    Loaded = false;
    // The switches come before the texts because setChecked runs their handlers at once, and a
    // switch going off clears its fields. With the texts first, a change of UseProxyCheckBox to
    // off would empty the host just filled in. The same holds for the boxes under
    // CheckCRLsCheckBox, which are set further down.
    CheckCRLsCheckBox->setChecked(pages.storage.checkCrls);
    UseProxyCheckBox->setChecked(pages.proxy.use);
    AuthProxyCheckBox->setChecked(pages.proxy.authenticate);
    SaveProxyPasswordCheckBox->setChecked(pages.proxy.savePassword);
    GetTSCheckBox->setChecked(pages.tsp.use);
    ProcessOCSPCheckBox->setChecked(pages.ocsp.use);
    UseLDAPServerCheckBox->setChecked(pages.ldap.use);
    LDAPServerAnonimousAccessCheckBox->setChecked(pages.ldap.anonymous);

    CCRLsEdit->setText(pages.storage.folder);
    CheckedStateExpirationPeriodEdit->setText(pages.storage.period);
    CCRLsAutoRefreshCheckBox->setChecked(pages.storage.autoRefresh);
    SaveCFromOCSPLDAPCheckBox->setChecked(pages.storage.saveFromNetwork);
    UseOnlyOwnCACRLsCheckBox->setChecked(pages.storage.ownCaOnly);
    CheckFullAndDeltaValidCRLsCheckBox->setChecked(pages.storage.fullAndDelta);
    AutoDownloadCRLsCheckBox->setChecked(pages.storage.autoDownload);
    ProxyNameOrIPAddressEdit->setText(pages.proxy.host);
    ProxyTCPPortEdit->setText(pages.proxy.port);
    ProxyLoginEdit->setText(pages.proxy.user);
    // Deep copies: the pages wipe theirs in place when they go.
    ProxyPasswordEdit->setText(QString(pages.proxy.password.constData(),
                                       pages.proxy.password.size()));
    TSPServerNameOrIPAddressEdit->setText(pages.tsp.host);
    TSPServerTCPPortEdit->setText(pages.tsp.port);
    ProcessOCSPBeforeFSCheckBox->setChecked(pages.ocsp.beforeStorage);
    OCSPServerNameOrIPAddressEdit->setText(pages.ocsp.host);
    OCSPServerTCPPortEdit->setText(pages.ocsp.port);
    LDAPServerNameEdit->setText(pages.ldap.host);
    LDAPServerTCPPortEdit->setText(pages.ldap.port);
    LookupCInLDAPCheckBox->setChecked(pages.ldap.lookup);
    LDAPServerUserEdit->setText(pages.ldap.user);
    LDAPServerPasswordEdit->setText(QString(pages.ldap.password.constData(),
                                            pages.ldap.password.size()));
    Loaded = wasLoaded;
}

Pages TSWorkParametersForm::takePages() const {
    // Takes the fields exactly as they stand, disabled and hidden ones included, without checking
    // them. Ports and the period stay text; problems in them come back from applyPages as a page
    // and a field.
    Pages pages;
    pages.storage.folder = CCRLsEdit->text();
    pages.storage.period = CheckedStateExpirationPeriodEdit->text();
    pages.storage.autoRefresh = CCRLsAutoRefreshCheckBox->isChecked();
    pages.storage.saveFromNetwork = SaveCFromOCSPLDAPCheckBox->isChecked();
    pages.storage.checkCrls = CheckCRLsCheckBox->isChecked();
    pages.storage.ownCaOnly = UseOnlyOwnCACRLsCheckBox->isChecked();
    pages.storage.fullAndDelta = CheckFullAndDeltaValidCRLsCheckBox->isChecked();
    pages.storage.autoDownload = AutoDownloadCRLsCheckBox->isChecked();
    pages.proxy.use = UseProxyCheckBox->isChecked();
    pages.proxy.host = ProxyNameOrIPAddressEdit->text();
    pages.proxy.port = ProxyTCPPortEdit->text();
    pages.proxy.authenticate = AuthProxyCheckBox->isChecked();
    pages.proxy.user = ProxyLoginEdit->text();
    pages.proxy.savePassword = SaveProxyPasswordCheckBox->isChecked();
    // Deep copies: the pages wipe theirs, the edits keep showing their own.
    pages.proxy.password = QString(ProxyPasswordEdit->text().constData(),
                                   ProxyPasswordEdit->text().size());
    pages.tsp.use = GetTSCheckBox->isChecked();
    pages.tsp.host = TSPServerNameOrIPAddressEdit->text();
    pages.tsp.port = TSPServerTCPPortEdit->text();
    pages.ocsp.use = ProcessOCSPCheckBox->isChecked();
    pages.ocsp.beforeStorage = ProcessOCSPBeforeFSCheckBox->isChecked();
    pages.ocsp.host = OCSPServerNameOrIPAddressEdit->text();
    pages.ocsp.port = OCSPServerTCPPortEdit->text();
    pages.ldap.use = UseLDAPServerCheckBox->isChecked();
    pages.ldap.host = LDAPServerNameEdit->text();
    pages.ldap.port = LDAPServerTCPPortEdit->text();
    pages.ldap.lookup = LookupCInLDAPCheckBox->isChecked();
    pages.ldap.anonymous = LDAPServerAnonimousAccessCheckBox->isChecked();
    pages.ldap.user = LDAPServerUserEdit->text();
    pages.ldap.password = QString(LDAPServerPasswordEdit->text().constData(),
                                  LDAPServerPasswordEdit->text().size());
    return pages;
}

// ---- switches ---------------------------------------------------------------------------

void TSWorkParametersForm::changed() {
    // Stops the filling of the fields from counting as an edit. After loading, texts set by code
    // count as well, such as a server name taken from a certificate.
    if (Loaded) {
        ApplyButton->setEnabled(true);
    }
}

void TSWorkParametersForm::CheckCRLsChanged() {
    const bool on = CheckCRLsCheckBox->isChecked();
    // Switching off always unticks the three dependent boxes. Switching on ticks them only when
    // the operator does it; during loading they keep the stored values that showPages gave them.
    for (QCheckBox* box : {UseOnlyOwnCACRLsCheckBox, CheckFullAndDeltaValidCRLsCheckBox,
                           AutoDownloadCRLsCheckBox}) {
        if (!on) {
            box->setChecked(false);
        } else if (Loaded) {
            box->setChecked(true);
        }
        box->setEnabled(on);
    }
    changed();
}

void TSWorkParametersForm::UseProxyChanged() {
    const bool on = UseProxyCheckBox->isChecked();
    // Only a switch made by the operator gets presets: the system proxy when there is one,
    // otherwise an empty host with the default port. While loading, this would overwrite the
    // stored values.
    if (on && Loaded) {
        const auto system = systemProxy();
        ProxyNameOrIPAddressEdit->setText(system ? system->host : QString());
        ProxyTCPPortEdit->setText(system ? system->port : kDefaultProxyPort);
        // If the box was off, this runs AuthProxyChanged at once, inside this handler. That is
        // harmless, as the fields are set below and the same handler runs again at the end.
        AuthProxyCheckBox->setChecked(true);
        ProxyLoginEdit->clear();
        SaveProxyPasswordCheckBox->setChecked(false);
        qvdlg::wipeEdit(ProxyPasswordEdit);
    }
    enable({ProxyNameOrIPAddressLabel, ProxyNameOrIPAddressEdit, ProxyTCPPortLabel,
            ProxyTCPPortEdit},
           on);
    // The login group is about to be hidden, but takePages reads hidden edits too, so their texts
    // have to be emptied here.
    if (!on) {
        ProxyNameOrIPAddressEdit->clear();
        ProxyTCPPortEdit->clear();
        ProxyLoginEdit->clear();
        qvdlg::wipeEdit(ProxyPasswordEdit);
    }
    CPanel22GroupBox->setVisible(on);
    // Called directly because the authentication box may not have changed, and then no signal
    // would refresh its fields. It also leads to changed at the end of the chain.
    AuthProxyChanged();
}

void TSWorkParametersForm::AuthProxyChanged() {
    const bool on = AuthProxyCheckBox->isChecked();
    // Enables the password for the moment; the last call has the final word. With authentication
    // on and saving off, the password is enabled here, then disabled and wiped by
    // SaveProxyPasswordChanged, so that it can be typed only when both boxes are on.
    enable({ProxyLoginLabel, ProxyLoginEdit, ProxyPasswordLabel, ProxyPasswordEdit,
            SaveProxyPasswordCheckBox},
           on);
    if (!on) {
        ProxyLoginEdit->clear();
        qvdlg::wipeEdit(ProxyPasswordEdit);
        SaveProxyPasswordCheckBox->setChecked(false);
    }
    SaveProxyPasswordChanged();
}

void TSWorkParametersForm::SaveProxyPasswordChanged() {
    const bool on = SaveProxyPasswordCheckBox->isChecked();
    enable({ProxyPasswordLabel, ProxyPasswordEdit}, on);
    if (!on) {
        // Asked when a connection needs it.
        qvdlg::wipeEdit(ProxyPasswordEdit);
    }
    changed();
}

void TSWorkParametersForm::GetTSChanged() {
    const bool on = GetTSCheckBox->isChecked();
    // A fresh start for the operator: empty host, default port, then the offer to take the name
    // from a certificate. If no name comes back, the host stays empty and the box stays ticked.
    if (on && Loaded) {
        TSPServerNameOrIPAddressEdit->clear();
        TSPServerTCPPortEdit->setText(kDefaultHttpPort);
        serverFromCertificate(WorkParametersServices::Server::Tsp);
    }
    // Set after the certificate step, so the fields and the button open for input only once that
    // step has returned.
    enable({TSPServerNameOrIPAddressLabel, TSPServerNameOrIPAddressEdit, TSPServerTCPPortLabel,
            TSPServerTCPPortEdit, SetTSPServerByCButton},
           on);
    if (!on) {
        TSPServerNameOrIPAddressEdit->clear();
        TSPServerTCPPortEdit->clear();
    }
    changed();
}

void TSWorkParametersForm::ProcessOCSPChanged() {
    const bool on = ProcessOCSPCheckBox->isChecked();
    // Works like GetTSChanged, with one more preset: asking OCSP before the file storage starts
    // switched off.
    if (on && Loaded) {
        ProcessOCSPBeforeFSCheckBox->setChecked(false);
        OCSPServerNameOrIPAddressEdit->clear();
        OCSPServerTCPPortEdit->setText(kDefaultHttpPort);
        serverFromCertificate(WorkParametersServices::Server::Ocsp);
    }
    enable({OCSPServerNameOrIPAddressLabel, OCSPServerNameOrIPAddressEdit, OCSPServerTCPPortLabel,
            OCSPServerTCPPortEdit, ProcessOCSPBeforeFSCheckBox, SetOCSPServerByCButton},
           on);
    if (!on) {
        OCSPServerNameOrIPAddressEdit->clear();
        OCSPServerTCPPortEdit->clear();
        ProcessOCSPBeforeFSCheckBox->setChecked(false);
    }
    changed();
}

void TSWorkParametersForm::UseLDAPServerChanged() {
    const bool on = UseLDAPServerCheckBox->isChecked();
    // The operator's switch starts from anonymous access with the certificate lookup on. The
    // certificate step comes last, so the name it sets is not cleared by the lines above.
    if (on && Loaded) {
        LDAPServerNameEdit->clear();
        LDAPServerTCPPortEdit->setText(kDefaultLdapPort);
        LDAPServerAnonimousAccessCheckBox->setChecked(true);
        LDAPServerUserEdit->clear();
        qvdlg::wipeEdit(LDAPServerPasswordEdit);
        LookupCInLDAPCheckBox->setChecked(true);
        serverFromCertificate(WorkParametersServices::Server::Ldap);
    }
    enable({LDAPServerNameLabel, LDAPServerNameEdit, LDAPServerTCPPortLabel, LDAPServerTCPPortEdit,
            LookupCInLDAPCheckBox, LDAPServerSetButton},
           on);
    if (!on) {
        LDAPServerNameEdit->clear();
        LDAPServerTCPPortEdit->clear();
        LookupCInLDAPCheckBox->setChecked(false);
    }
    CPanel52GroupBox->setVisible(on);
    // The anonymous box may be unchanged, so its handler is called directly; it also reports the
    // change.
    LDAPAnonymousChanged();
}

void TSWorkParametersForm::LDAPAnonymousChanged() {
    const bool anonymous = LDAPServerAnonimousAccessCheckBox->isChecked();
    // The sense is the reverse of the proxy's login box: ticked means that no user or password is
    // used, so both are emptied and disabled.
    if (anonymous) {
        LDAPServerUserEdit->clear();
        qvdlg::wipeEdit(LDAPServerPasswordEdit);
    }
    enable({LDAPServerUserLabel, LDAPServerUserEdit, LDAPServerPasswordLabel,
            LDAPServerPasswordEdit},
           !anonymous);
    changed();
}

void TSWorkParametersForm::serverFromCertificate(WorkParametersServices::Server server) {
    // Taken from the screen, so the certificate choice works with the storage settings as now
    // typed, even if they are not applied yet.
    Pages pages = takePages();
    const std::optional<QString> name =
        services_.ServerNameFromCertificate(server, pages.storage, this);
    // No name leaves the host as it was.
    if (!name) {
        return;
    }
    QLineEdit* host = server == WorkParametersServices::Server::Tsp    ? TSPServerNameOrIPAddressEdit
                      : server == WorkParametersServices::Server::Ocsp ? OCSPServerNameOrIPAddressEdit
                                                                       : LDAPServerNameEdit;
    // Only the host changes; the port keeps its value. A text that differs also enables Apply,
    // through textChanged.
    host->setText(*name);
}

// ---- buttons ----------------------------------------------------------------------------

void TSWorkParametersForm::BrowseClick() {
    const std::optional<QString> folder = prompts::service().selectFolder(
        QStringLiteral("Каталог з сертифікатами та СВС:"), this);
    if (!folder) {
        return;
    }
    // Refused at the choice, before the edit changes, so the earlier folder stays in place.
    if (!qvdlg::fitsCp1251(*folder)) {
        qvdlg::warnOperator(this, QStringLiteral("Ім'я каталогу містить символи, яких не можна "
                                                 "зберегти у параметрах: оберіть інший каталог"));
        return;
    }
    CCRLsEdit->setText(withoutTrailingSeparator(*folder));
}

void TSWorkParametersForm::RefreshClick() {
    // Only the parent window is passed on, not the pages: a folder typed but not applied is not
    // handed over.
    services_.RereadStorage(this);
}

bool TSWorkParametersForm::Apply() {
    FormPrompts prompts(this);
    const Pages pages = takePages();
    const ApplyOutcome outcome = applyPages(pages, registry_, prompts);
    // Sections may have been written even when the apply fails on a later one. The flag therefore
    // collects over all attempts and never goes back: one section written, then an attempt that
    // writes none, still leaves it true.
    written_ = written_ || outcome.sectionsWritten > 0;
    if (!outcome.ok) {
        // Pages count from 1 and tabs from 0: page 2, the proxy, is tab 1. The tab is opened
        // before the focus is set, so that the field is on the visible page. Apply stays enabled,
        // because the changes are still unsaved.
        CPageControl->setCurrentIndex(outcome.page - 1);
        focusField(outcome.field);
        return false;
    }
    ApplyButton->setEnabled(false);
    return true;
}

void TSWorkParametersForm::focusField(Field field) {
    // Stays null for Field::None, and the focus is then left alone. The switch has no default, so
    // a compiler that checks enum switches can point out a new Field that has no widget here.
    QWidget* widget = nullptr;
    switch (field) {
    case Field::None: break;
    case Field::Folder: widget = CCRLsEdit; break;
    case Field::Period: widget = CheckedStateExpirationPeriodEdit; break;
    case Field::ProxyHost: widget = ProxyNameOrIPAddressEdit; break;
    case Field::ProxyPort: widget = ProxyTCPPortEdit; break;
    case Field::ProxyUser: widget = ProxyLoginEdit; break;
    case Field::TspHost: widget = TSPServerNameOrIPAddressEdit; break;
    case Field::TspPort: widget = TSPServerTCPPortEdit; break;
    case Field::OcspHost: widget = OCSPServerNameOrIPAddressEdit; break;
    case Field::OcspPort: widget = OCSPServerTCPPortEdit; break;
    case Field::LdapHost: widget = LDAPServerNameEdit; break;
    case Field::LdapPort: widget = LDAPServerTCPPortEdit; break;
    case Field::LdapUser: widget = LDAPServerUserEdit; break;
    case Field::LdapPassword: widget = LDAPServerPasswordEdit; break;
    }
    if (widget) {
        widget->setFocus();
    }
}

void TSWorkParametersForm::OKClick() {
    // After a successful Apply the button is disabled, so mayClose returns true without a question
    // and the dialog closes. After a failed one it is still enabled, and mayClose asks: Yes tries
    // again, No closes without saving, Cancel goes back to the form.
    if (ApplyButton->isEnabled()) {
        Apply(); // a failure is told; the close question follows while changes are unsaved
    }
    if (mayClose()) {
        accept();
    }
}

void TSWorkParametersForm::reject() {
    // Qt sends Esc and the window's close button here as well as Cancel, so no way out of the
    // dialog skips the question about unsaved changes.
    if (mayClose()) {
        QDialog::reject();
    }
}

bool TSWorkParametersForm::mayClose() {
    if (!ApplyButton->isEnabled()) {
        return true;
    }
    const int answer = prompts::service().messageBox(
        QStringLiteral("Зберегти параметри роботи перед виходом?"),
        QStringLiteral("Повідомлення оператору"), prompts::MbYesNoCancel | prompts::MbIconWarning,
        this);
    // Yes closes only if everything was applied; otherwise the dialog stays open with the focus on
    // the problem field.
    if (answer == prompts::IdYes) {
        return Apply();
    }
    // No gives up the changes and closes. Cancel, or any other answer, keeps the dialog open.
    return answer == prompts::IdNo;
}

namespace qvdlg {

int32_t ShowWorkParametersDialog(DialogsContext* context, void* parent,
                                 parameters::WorkParametersServices& services) {
    // The context goes back to the caller whatever the result. The form lives inside the work, so
    // it is destroyed, and its password edits wiped, before contextCall copies the context back
    // and wipes its own copy.
    return contextCall(context, true, [&]() -> int32_t {
        LibraryState& state = library();
        // There is no registry before initialize has run, and the call then returns 0 without
        // showing a window.
        if (!state.registry) {
            return 0;
        }
        TSWorkParametersForm form(state.lowColour, *state.registry, services,
                                  parentFromHandle(parent));
        runner().run(form);
        // The result tells whether parameters were written, not how the dialog was closed: Apply
        // followed by Cancel gives 1, and OK with nothing changed gives 0.
        return form.Written() ? 1 : 0;
    });
}

int32_t ShowWorkParametersDialog(DialogsContext* context, void* parent) {
    // The local variable keeps the services alive until the dialog has returned, as the other
    // overload takes them by reference.
    auto services = parameters::storageServices();
    return ShowWorkParametersDialog(context, parent, *services);
}

} // namespace qvdlg
