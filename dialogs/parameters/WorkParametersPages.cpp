// The five pages of the work-parameters dialog: their controls, names and limits.
#include "dialogs/parameters/TSWorkParametersForm.h"

#include "dialogs/common/Labels.h"
#include "dialogs/common/PasswordEdit.h"
#include "dialogs/common/Pictures.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Caps user names as well as hosts: ProxyLoginEdit and LDAPServerUserEdit are made with it too, so
// changing it for server names also changes what the two login fields accept.
constexpr int kHostLimit = 255;
// Five characters hold the largest TCP port, 65535, but the limit counts characters only: 99999
// fits as well, so the range of the number is not settled by this constant.
constexpr int kPortLimit = 5;
// Bounds the length of the text, not its value: with digits typed, the longest entry is 999999
// seconds.
constexpr int kPeriodLimit = 6;
constexpr int kFolderLimit = 4096;

// The heading pictures of pages 1 to 5: the storage folder, the proxy, the time-stamp,
// OCSP and LDAP servers.
const qvdlg::Picture kHeadings[] = {qvdlg::Picture::Directory, qvdlg::Picture::Network,
                                    qvdlg::Picture::TimeStamp, qvdlg::Picture::OcspServer,
                                    qvdlg::Picture::LdapServer};

// The parent passed here owns the box and also decides which container's layout may hold it, so a
// box meant for a group has to be given the group and not the page.
QCheckBox* makeCheckBox(const QString& text, const char* name, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Inside a dialog Qt makes push buttons auto-default, and Enter in an edit could then press one of
// them. Turning that off keeps Enter away from the page buttons.
QPushButton* makeButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// An edit whose whole input is refused past the limit (a paste is never cut to fit).
QLineEdit* makeEdit(const char* name, int limit, QWidget* parent) {
    return qvdlg::makeLimitedEdit(parent, QString::fromLatin1(name), limit);
}

// The group is made before its contents because they take it as their parent. Qt then disables and
// hides them together with the group.
QGroupBox* makeGroup(const char* name, QWidget* parent) {
    auto* group = new QGroupBox(parent);
    group->setObjectName(QString::fromLatin1(name));
    return group;
}

// A label over its edit, both in the grid's row.
void addField(QGridLayout* grid, int row, QLabel* label, QWidget* field, QWidget* extra = nullptr) {
    // Column 0 takes the label, column 1 the field and column 2 the optional extra widget. A row
    // without an extra leaves column 2 empty, so rows with and without a button stay aligned in
    // one grid.
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    if (extra) {
        grid->addWidget(extra, row, 2);
    }
}

} // namespace

// Makes the frame that the build functions fill: a page whose vertical layout already holds the
// heading row, added as the next tab. The picture argument counts from 1 and must lie in 1 to 5,
// since it is used as an index without a check. With 3, the page gets kHeadings[2], the time-stamp
// picture, and the names CP3TopImage and CP3TopLabel.
QWidget* TSWorkParametersForm::addPage(const char* name, const QString& tab,
                                       const QString& heading, int picture) {
    // Created without a parent; addTab() below hands it to the tab widget, which owns it from then
    // on.
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    const qvdlg::Picture headingPicture = kHeadings[picture - 1];
    auto* image = new QLabel(page);
    image->setObjectName(QStringLiteral("CP%1TopImage").arg(picture));
    image->setPixmap(qvdlg::picture(headingPicture, 32, lowColour_));
    auto* label = qvdlg::makeBoldLabel(heading, "", page);
    label->setObjectName(QStringLiteral("CP%1TopLabel").arg(picture));
    auto* top = new QHBoxLayout;
    top->addWidget(image);
    // The stretch factor gives the heading all the spare width, so the picture stays at the left
    // edge.
    top->addWidget(label, 1);
    // Passing the page to the constructor installs this as the page's layout. The build functions
    // fetch it through page->layout() and cast it to QVBoxLayout, so the type must not change here
    // alone.
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    // In low colour the tabs carry no pictures.
    const QIcon icon = lowColour_ ? QIcon()
                                  : QIcon(qvdlg::picture(headingPicture, 16, false));
    // Tabs appear in the order of the addPage() calls; the picture number plays no part in the
    // position.
    CPageControl->addTab(page, icon, tab);
    return page;
}

// Creates the storage controls first and arranges them afterwards. Nothing is connected or filled
// in here, so the function only has to run once on a page that came from addPage().
void TSWorkParametersForm::buildStoragePage(QWidget* page) {
    CCRLsLabel = qvdlg::makeLabel(QStringLiteral("Каталог з сертифікатами та СВС:"), "CCRLsLabel",
                                  page);
    CCRLsEdit = makeEdit("CCRLsEdit", kFolderLimit, page);
    CCRLsEdit->setMinimumWidth(300);
    CBrowseButton = makeButton(QStringLiteral("Змінити"), "CBrowseButton", page);
    CheckedStateExpirationPeriodLabel = qvdlg::makeLabel(
        QStringLiteral("Час зберігання стану перевіреного сертифіката, с:"),
        "CheckedStateExpirationPeriodLabel", page);
    CheckedStateExpirationPeriodEdit = makeEdit("CheckedStateExpirationPeriodEdit", kPeriodLimit, page);
    CCRLsAutoRefreshCheckBox = makeCheckBox(
        QStringLiteral("Автоматично перечитувати при виявленні змін"), "CCRLsAutoRefreshCheckBox",
        page);
    SaveCFromOCSPLDAPCheckBox = makeCheckBox(
        QStringLiteral("Зберігати сертифікати, що отримані з OCSP- чи LDAP-серверів"),
        "SaveCFromOCSPLDAPCheckBox", page);
    RefreshCCRLsButton = makeButton(QStringLiteral("Перечитати"), "RefreshCCRLsButton", page);
    // The four CRL check boxes below are children of this group, not of the page, because the
    // group gets a layout of its own.
    auto* crls = makeGroup("CPanel12GroupBox", page);
    CheckCRLsCheckBox = makeCheckBox(QStringLiteral("Перевіряти СВС"), "CheckCRLsCheckBox", crls);
    UseOnlyOwnCACRLsCheckBox = makeCheckBox(QStringLiteral("Тільки свого ЦСК"),
                                            "UseOnlyOwnCACRLsCheckBox", crls);
    CheckFullAndDeltaValidCRLsCheckBox = makeCheckBox(
        QStringLiteral("Повний та частковий"), "CheckFullAndDeltaValidCRLsCheckBox", crls);
    AutoDownloadCRLsCheckBox = makeCheckBox(QStringLiteral("Завантажувати автоматично"),
                                            "AutoDownloadCRLsCheckBox", crls);
    auto* crlLayout = new QVBoxLayout(crls);
    crlLayout->addWidget(CheckCRLsCheckBox);
    // The three options that refine the CRL check are indented by 20 pixels under it. The indent
    // is only visual: this function does not tie their enabled state to CheckCRLsCheckBox.
    for (QCheckBox* box : {UseOnlyOwnCACRLsCheckBox, CheckFullAndDeltaValidCRLsCheckBox,
                           AutoDownloadCRLsCheckBox}) {
        auto* row = new QHBoxLayout;
        row->addSpacing(20);
        row->addWidget(box);
        crlLayout->addLayout(row);
    }

    // Three columns: the folder edit spans the first two and leaves the third to its button, and
    // the re-read button uses that same third column beside the CRL group.
    auto* grid = new QGridLayout;
    grid->addWidget(CCRLsLabel, 0, 0, 1, 3);
    grid->addWidget(CCRLsEdit, 1, 0, 1, 2);
    grid->addWidget(CBrowseButton, 1, 2);
    addField(grid, 2, CheckedStateExpirationPeriodLabel, CheckedStateExpirationPeriodEdit);
    grid->addWidget(CCRLsAutoRefreshCheckBox, 3, 0, 1, 3);
    grid->addWidget(SaveCFromOCSPLDAPCheckBox, 4, 0, 1, 3);
    grid->addWidget(crls, 5, 0, 1, 2);
    // Without the alignment the button would be centred vertically against the much taller group
    // in the same row.
    grid->addWidget(RefreshCCRLsButton, 5, 2, Qt::AlignTop);
    // The static cast checks nothing at run time. It holds because addPage() gave the page a
    // QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addLayout(grid);
    // The stretch takes up the height left over, so the controls stay together under the heading
    // when the tab is taller than they need.
    layout->addStretch();
}

// Builds two levels: the server fields lie directly on the page, while the login fields lie in
// CPanel22GroupBox with a separate grid, which then occupies one row of the page's grid.
void TSWorkParametersForm::buildProxyPage(QWidget* page) {
    UseProxyCheckBox = makeCheckBox(QStringLiteral("Підключатися через proxy-сервер"),
                                    "UseProxyCheckBox", page);
    ProxyNameOrIPAddressLabel = qvdlg::makeLabel(QStringLiteral("DNS-ім'я чи ІР-адреса сервера:"),
                                                 "ProxyNameOrIPAddressLabel", page);
    ProxyNameOrIPAddressEdit = makeEdit("ProxyNameOrIPAddressEdit", kHostLimit, page);
    ProxyTCPPortLabel = qvdlg::makeLabel(QStringLiteral("TCP-порт:"), "ProxyTCPPortLabel", page);
    ProxyTCPPortEdit = makeEdit("ProxyTCPPortEdit", kPortLimit, page);
    // Has to exist before the authentication controls, which are created as its children.
    CPanel22GroupBox = makeGroup("CPanel22GroupBox", page);
    AuthProxyCheckBox = makeCheckBox(QStringLiteral("Автентифікуватися на proxy-сервері"),
                                     "AuthProxyCheckBox", CPanel22GroupBox);
    ProxyLoginLabel = qvdlg::makeLabel(QStringLiteral("Ім'я користувача:"), "ProxyLoginLabel",
                                       CPanel22GroupBox);
    ProxyLoginEdit = makeEdit("ProxyLoginEdit", kHostLimit, CPanel22GroupBox);
    // Created between the login and the password edit on purpose of order: Qt's default tab order
    // follows creation, so the keyboard moves through the rows as they are laid out below.
    SaveProxyPasswordCheckBox = makeCheckBox(QStringLiteral("Зберегти пароль"),
                                             "SaveProxyPasswordCheckBox", CPanel22GroupBox);
    ProxyPasswordLabel = qvdlg::makeLabel(QStringLiteral("Пароль:"), "ProxyPasswordLabel",
                                          CPanel22GroupBox);
    // 63 characters: what the protection library's buffers hold.
    ProxyPasswordEdit = qvdlg::makePasswordEdit(CPanel22GroupBox,
                                                QStringLiteral("ProxyPasswordEdit"));
    auto* auth = new QGridLayout(CPanel22GroupBox);
    auth->addWidget(AuthProxyCheckBox, 0, 0, 1, 2);
    addField(auth, 1, ProxyLoginLabel, ProxyLoginEdit);
    auth->addWidget(SaveProxyPasswordCheckBox, 2, 0, 1, 2);
    addField(auth, 3, ProxyPasswordLabel, ProxyPasswordEdit);

    auto* grid = new QGridLayout;
    grid->addWidget(UseProxyCheckBox, 0, 0, 1, 2);
    addField(grid, 1, ProxyNameOrIPAddressLabel, ProxyNameOrIPAddressEdit);
    addField(grid, 2, ProxyTCPPortLabel, ProxyTCPPortEdit);
    grid->addWidget(CPanel22GroupBox, 3, 0, 1, 2);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addLayout(grid);
    layout->addStretch();
}

// Serves both the OCSP and the time-stamp page, whose host and port fields differ only in names.
// The controls are built in local variables, stored in the members of the chosen service and then
// laid out through the locals. One call fills one service's members, so each page needs its own
// call.
void TSWorkParametersForm::buildServerPage(QWidget* page, bool ocsp) {
    QCheckBox* use = nullptr;
    // Stays null for the time-stamp page, which has no such option; the layout below tests it to
    // decide whether the row exists.
    QCheckBox* before = nullptr;
    if (ocsp) {
        use = ProcessOCSPCheckBox = makeCheckBox(QStringLiteral("Використовувати OCSP-сервер"),
                                                 "ProcessOCSPCheckBox", page);
        before = ProcessOCSPBeforeFSCheckBox = makeCheckBox(
            QStringLiteral("Перевіряти до перевірки у файловому сховищі"),
            "ProcessOCSPBeforeFSCheckBox", page);
    } else {
        use = GetTSCheckBox = makeCheckBox(QStringLiteral("Отримувати позначки часу"),
                                           "GetTSCheckBox", page);
    }
    const char* prefix = ocsp ? "OCSP" : "TSP";
    // Joins the prefix to the common part of a name: "OCSP" and "ServerTCPPortEdit" give
    // "OCSPServerTCPPortEdit". The result is a temporary, so its constData() is valid only until
    // the end of the calling statement and must not be kept.
    auto name = [prefix](const char* rest) {
        return QByteArray(prefix) + rest;
    };
    QLabel* hostLabel = qvdlg::makeLabel(QStringLiteral("DNS-ім'я чи ІР-адреса сервера:"),
                                         name("ServerNameOrIPAddressLabel").constData(), page);
    QLineEdit* host = makeEdit(name("ServerNameOrIPAddressEdit").constData(), kHostLimit, page);
    QLabel* portLabel = qvdlg::makeLabel(QStringLiteral("TCP-порт:"),
                                         name("ServerTCPPortLabel").constData(), page);
    QLineEdit* port = makeEdit(name("ServerTCPPortEdit").constData(), kPortLimit, page);
    // The button's name has the service in the middle, so the prefix helper cannot form it and the
    // whole name is chosen here.
    QPushButton* fromCertificate = makeButton(QStringLiteral("З сертифіката..."),
                                              ocsp ? "SetOCSPServerByCButton" : "SetTSPServerByCButton",
                                              page);
    fromCertificate->setVisible(false); // hidden: the step runs when the service is turned on
    // The other service's members are left untouched by this call.
    if (ocsp) {
        OCSPServerNameOrIPAddressLabel = hostLabel;
        OCSPServerNameOrIPAddressEdit = host;
        OCSPServerTCPPortLabel = portLabel;
        OCSPServerTCPPortEdit = port;
        SetOCSPServerByCButton = fromCertificate;
    } else {
        TSPServerNameOrIPAddressLabel = hostLabel;
        TSPServerNameOrIPAddressEdit = host;
        TSPServerTCPPortLabel = portLabel;
        TSPServerTCPPortEdit = port;
        SetTSPServerByCButton = fromCertificate;
    }
    auto* grid = new QGridLayout;
    grid->addWidget(use, 0, 0, 1, 3);
    // The row counter closes the gap when the optional box is absent: host and port land in rows 2
    // and 3 for OCSP, but in rows 1 and 2 for the time-stamp server.
    int row = 1;
    if (before) {
        grid->addWidget(before, row++, 0, 1, 3);
    }
    // A hidden widget takes no room in a Qt layout, so the button's column collapses while the
    // button is not shown.
    addField(grid, row++, hostLabel, host, fromCertificate);
    addField(grid, row, portLabel, port);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addLayout(grid);
    layout->addStretch();
}

// Follows the proxy page's scheme: server fields on the page and access fields in a nested group.
// The anonymous-access box is only placed above the user and password here; no dependence between
// them is set up in this function.
void TSWorkParametersForm::buildLdapPage(QWidget* page) {
    UseLDAPServerCheckBox = makeCheckBox(QStringLiteral("Використовувати LDAP-сервер"),
                                         "UseLDAPServerCheckBox", page);
    LDAPServerNameLabel = qvdlg::makeLabel(QStringLiteral("DNS-ім'я чи ІР-адреса сервера:"),
                                           "LDAPServerNameLabel", page);
    LDAPServerNameEdit = makeEdit("LDAPServerNameEdit", kHostLimit, page);
    LDAPServerTCPPortLabel = qvdlg::makeLabel(QStringLiteral("TCP-порт:"), "LDAPServerTCPPortLabel",
                                              page);
    LDAPServerTCPPortEdit = makeEdit("LDAPServerTCPPortEdit", kPortLimit, page);
    LookupCInLDAPCheckBox = makeCheckBox(QStringLiteral("Шукати сертифікати у LDAP-каталозі"),
                                         "LookupCInLDAPCheckBox", page);
    LDAPServerSetButton = makeButton(QStringLiteral("З сертифіката..."), "LDAPServerSetButton", page);
    // Hidden explicitly, so showing the page does not bring it back; it still has its place beside
    // the server name.
    LDAPServerSetButton->setVisible(false);
    CPanel52GroupBox = makeGroup("CPanel52GroupBox", page);
    LDAPServerAnonimousAccessCheckBox = makeCheckBox(QStringLiteral("Анонімний доступ"),
                                                     "LDAPServerAnonimousAccessCheckBox",
                                                     CPanel52GroupBox);
    LDAPServerUserLabel = qvdlg::makeLabel(QStringLiteral("Ім'я користувача:"),
                                           "LDAPServerUserLabel", CPanel52GroupBox);
    LDAPServerUserEdit = makeEdit("LDAPServerUserEdit", kHostLimit, CPanel52GroupBox);
    LDAPServerPasswordLabel = qvdlg::makeLabel(QStringLiteral("Пароль доступу:"),
                                               "LDAPServerPasswordLabel", CPanel52GroupBox);
    LDAPServerPasswordEdit = qvdlg::makePasswordEdit(CPanel52GroupBox,
                                                     QStringLiteral("LDAPServerPasswordEdit"));
    // The group's own grid, with two columns. It is separate from the page's three-column grid, so
    // the label widths of the two do not affect each other.
    auto* access = new QGridLayout(CPanel52GroupBox);
    access->addWidget(LDAPServerAnonimousAccessCheckBox, 0, 0, 1, 2);
    addField(access, 1, LDAPServerUserLabel, LDAPServerUserEdit);
    addField(access, 2, LDAPServerPasswordLabel, LDAPServerPasswordEdit);

    auto* grid = new QGridLayout;
    grid->addWidget(UseLDAPServerCheckBox, 0, 0, 1, 3);
    addField(grid, 1, LDAPServerNameLabel, LDAPServerNameEdit, LDAPServerSetButton);
    addField(grid, 2, LDAPServerTCPPortLabel, LDAPServerTCPPortEdit);
    grid->addWidget(LookupCInLDAPCheckBox, 3, 0, 1, 3);
    grid->addWidget(CPanel52GroupBox, 4, 0, 1, 3);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addLayout(grid);
    layout->addStretch();
}
