// The client's service interfaces. Every service is reached only through one of these
// abstract classes, obtained from a factory function (Factories.h). Operations are declared
// in their fixed slot order; shared ownership (std::shared_ptr) stands for the reference
// count, and each interface keeps its identifying GUID as the constant IID.
#pragma once

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

// The general failure of the client: carries the Ukrainian text meant for the user.
class EClientError : public std::runtime_error {
public:
    // The text is kept twice: as UTF-8 in the base class for what(), and as a QString for
    // message(). A handler that knows only std::exception can therefore still decode the Ukrainian
    // text from what() as UTF-8.
    explicit EClientError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    // The reference is valid only while the exception object lives; copy the text if it must
    // outlast the handler, as ExceptionText does by returning a QString by value.
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The root of every interface.
class IInterface {
public:
    // Being virtual, it lets an object be deleted through a base pointer, and it makes the
    // hierarchy polymorphic, which the run-time cast in Supports requires.
    virtual ~IInterface() = default;
};
using IInterfacePtr = std::shared_ptr<IInterface>;

// Asks an object for another of its interfaces; null when it has none.
template <typename T> std::shared_ptr<T> Supports(const std::shared_ptr<IInterface>& object) {
    // The cast looks at the object's real class; the IID constants play no part. A null argument
    // gives null, and a non-null result shares ownership with the argument. T cannot be deduced
    // and has to be named: Supports<IMailTransport>(p) succeeds for an object that implements
    // IMailSend, because IMailSend derives from IMailTransport.
    return std::dynamic_pointer_cast<T>(object);
}

// These names are needed ahead of their definitions: IStream takes IStreamPtr in its own methods,
// and TMessageReceiveEvent mentions IMailMessagePtr before that class is defined. Aliases that no
// interface here uses are declared at the end instead.
class IStream;
class IMailAttachment;
class IMailMessage;
class IEnumerator;
class IArchiveItem;
class IDocumentName;
class INamedValues;
class IQueryResults;
using IStreamPtr = std::shared_ptr<IStream>;
using IMailAttachmentPtr = std::shared_ptr<IMailAttachment>;
using IMailMessagePtr = std::shared_ptr<IMailMessage>;
using IEnumeratorPtr = std::shared_ptr<IEnumerator>;
using IArchiveItemPtr = std::shared_ptr<IArchiveItem>;
using IDocumentNamePtr = std::shared_ptr<IDocumentName>;
using INamedValuesPtr = std::shared_ptr<INamedValues>;
using IQueryResultsPtr = std::shared_ptr<IQueryResults>;

// ---- Shared types -------------------------------------------------------------------------

enum TSecureOptions : uint8_t { SECURE_NONE = 0, SECURE_STARTTLS = 1, SECURE_SSLTLS = 2 };

// daUnknown is 0, so a zero-initialised value means no agency rather than a real one.
enum TDocumentAgency : uint8_t { daUnknown = 0, daNORVA = 1, daTAVIR = 2, daDKS = 3 };

// The numbers are not a ranking. dsError is 9, the highest, so a test such as status >=
// dsSignedOne (2) would also accept failed documents; compare with the exact values. Converting a
// number back needs a cast: static_cast<TDocumentStatus>(8) is dsSended.
enum TDocumentStatus : uint8_t {
    dsUnknown = 0,
    dsReaded = 1,
    dsSignedOne = 2,
    dsSignedTwo = 3,
    dsSignedThree = 4,
    dsCrypted = 5,
    dsProtected = 6,
    dsOpened = 7,
    dsSended = 8,
    dsError = 9,
};

// Called for every fetched letter; the handler sets ADelete to remove it on the server.
using TMessageReceiveEvent = std::function<void(const IMailMessagePtr& AMessage, bool& ADelete)>;
using TProgressEvent = std::function<void(uint8_t Percent)>;
using TNotifyEvent = std::function<void()>;

// The fields match SetHost, SetPort and SetSecure of IMailTransport, which is why Port is text.
// Secure stays SECURE_NONE until it is set, so a partly filled record asks for no protection of
// the connection.
struct TMailServer {
    QString Host;
    QString Port;
    TSecureOptions Secure = SECURE_NONE;
};

// A default record is all zeros, but a CreationDate of 0 still reads as a date, 30 December 1899
// at midnight. For comparison, 36526.5 is noon on 1 January 2000.
struct TBackupInfo {
    int32_t Revision = 0;
    int32_t BackupSize = 0;
    int32_t FilesCount = 0;
    QString Comment;
    TDateTime CreationDate = 0;
};

// Size is text here, unlike the integer BackupSize of TBackupInfo, and has to be converted before
// it is compared or summed.
struct TUpdateInfo {
    int32_t Revision = 0;
    QString name;
    QString Description;
    QString Size;
    QString Hash;
    QString FileURL;
    QString InfoURL;
};

// Filled in through a reference by ReadPrivateKey and FindCertificateByCode. Those declarations do
// not promise to clear old contents, so pass a fresh object rather than one left from an earlier
// call.
struct TCertOwnerInfo {
    bool Filled = false;
    bool Stamp = false;
    QString CertAuth;
    QString CertAuthCN;
    QString CertSerial;
    QString KeySerial;
    QString Client;
    QString ClientCN;
    QString ClientOrg;
    QString ClientOrgUnit;
    QString ClientTitle;
    QString ClientState;
    QString ClientLocality;
    QString ClientFullName;
    QString ClientAddress;
    QString ClientPhone;
    QString ClientEMail;
    QString ClientDNS;
    QString ClientEDRPOUCode;
    QString ClientDRFOCode;
};

// Serves both Decrypt and Verify. Signed and Encrypted are separate flags, so one record can
// describe data that is both.
struct TProtectDataInfo {
    bool Signed = false;
    bool Encrypted = false;
    bool Filled = false;
    QString CA;
    QString CACN;
    QString Serial;
    QString Client;
    QString ClientCN;
    QString ClientOrg;
    QString ClientOrgUnit;
    QString ClientTitle;
    QString ClientState;
    QString ClientLocality;
    QString ClientFullName;
    QString ClientAddress;
    QString ClientPhone;
    QString ClientEMail;
    QString ClientDNS;
    QString ClientEDRPOUCode;
    QString ClientDRFOCode;
    bool bTimeAvail = false;
    bool bTimeStamp = false;
    // The value alone cannot show that no time was given, because 0 is itself a date in TDateTime.
    TDateTime Time = 0;
};

// ---- Interfaces, in slot order ------------------------------------------------------------

class IStream : public IInterface {
public:
    static constexpr const char* IID = "{91257BF6-4448-469B-8D37-9DC90D0FDE5A}";
    virtual void LoadFromFile(const QString& FileName) = 0;
    virtual void SaveToFile(const QString& FileName) = 0;
    // The two overloads differ only in the source type. A literal nullptr selects the QIODevice
    // version, since that is a plain pointer conversion, while the other needs a shared_ptr to be
    // constructed.
    virtual void LoadFromStream(const IStreamPtr& Source, int64_t Count) = 0;
    virtual void LoadFromStream(QIODevice* Source, int64_t Count) = 0;
    // Count is 32-bit while GetSize and SetPosition are 64-bit, so one call can ask for at most
    // 2147483647 bytes. A stream of 3221225472 bytes needs at least two calls; casting its size
    // straight to int32_t would give a negative count.
    virtual int32_t Read(void* Buffer, int32_t Count) = 0;
    virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
    virtual int64_t GetSize() = 0;
    virtual int64_t GetPosition() = 0;
    virtual void SetPosition(int64_t Value) = 0;
};

class IMailAttachment : public IInterface {
public:
    static constexpr const char* IID = "{4673A45A-BC89-4A89-8B08-AB73F9FE5C2C}";
    virtual QString GetFileName() = 0;
    virtual int64_t GetSize() = 0;
    virtual void SaveToStream(const IStreamPtr& Dest) = 0;
};

class IMailMessage : public IInterface {
public:
    static constexpr const char* IID = "{1A4A9E7E-918A-438F-9A1B-6556A65587D0}";
    virtual QString GetMailFrom() = 0;
    virtual QString GetMailTo() = 0;
    virtual QString GetSubject() = 0;
    virtual TDateTime GetSendDate() = 0;
    virtual QString GetBodyText() = 0;
    virtual QString GetBodyHTML() = 0;
    // The list is a copy but the attachments in it are shared; a pointer taken from it keeps its
    // attachment alive after the list is gone.
    virtual QList<IMailAttachmentPtr> GetAttachments() = 0;
};

// The part common to sending and receiving. Send, Receive and TestConnection take no server or
// sign-in arguments, so host, port, login and security have to be set on the object before they
// are called. The error code, error text and session log are read from the same object afterwards.
class IMailTransport : public IInterface {
public:
    static constexpr const char* IID = "{D0D0EB5F-8E02-4EB1-B583-B8C91F3A8510}";
    virtual void SetHost(const QString& Value) = 0;
    virtual QString GetHost() = 0;
    virtual void SetPort(const QString& Value) = 0;
    virtual QString GetPort() = 0;
    virtual void SetUserLogin(const QString& Value) = 0;
    virtual QString GetUserLogin() = 0;
    virtual void SetPassword(const QString& Value) = 0;
    virtual QString GetPassword() = 0;
    virtual void SetSecure(TSecureOptions Value) = 0;
    virtual TSecureOptions GetSecure() = 0;
    // The type holds 0 to 65535. A value given in milliseconds by mistake may wrap: 90000 would
    // arrive as 24464 seconds.
    virtual void SetTimeOut(uint16_t Value) = 0; // seconds
    virtual uint16_t GetTimeOut() = 0;
    virtual bool TestConnection() = 0;
    virtual uint16_t GetErrorCode() = 0;
    virtual QString ErrorText() = 0;
    virtual QString GetSessionLog() = 0;
    virtual bool GetInProgress() = 0;
    virtual void Abort() = 0;
    virtual bool GetTerminatedByUser() = 0;
};

// Send takes four texts of the same type, so the compiler cannot notice a swapped pair; Subject
// comes last, after Attachments. Attachments is a plain pointer to the caller's list, which must
// exist for the duration of the call.
class IMailSend : public IMailTransport {
public:
    // Hides the constant of IMailTransport. Which IID is read depends on the type named in the
    // code, not on the object behind the pointer.
    static constexpr const char* IID = "{C731110A-E4ED-4FE8-B8F1-A82D9E31506E}";
    // Attachments: file paths, or nullptr for none.
    virtual void Send(const QString& MailTo, const QString& MailFrom, const QString& Body,
                      const QStringList* Attachments, const QString& Subject) = 0;
};

class IMailReceive : public IMailTransport {
public:
    static constexpr const char* IID = "{D95ACD24-A9E3-42DC-B2D8-653D12AEA285}";
    virtual bool Receive(const QString& FromMask) = 0;
    // Install the handler before Receive: Receive returns only a bool, and the letters themselves
    // come through this callback. Whatever the handler captures by reference must live as long as
    // the handler may be called.
    virtual void SetOnMessage(TMessageReceiveEvent Value) = 0;
    virtual TMessageReceiveEvent GetOnMessage() = 0;
};

// First, Next, Eof and GetCurrent take no cursor argument, so the position belongs to the
// enumerator itself. Two loops over one shared enumerator would move each other's position; use
// GetCount and GetItem for a nested pass. Items come back as IInterfacePtr and need Supports to
// reach their own interface.
class IEnumerator : public IInterface {
public:
    static constexpr const char* IID = "{B0F199FF-C426-4884-9982-E0BF33E1ACC5}";
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() = 0;
    virtual IInterfacePtr GetCurrent() = 0;
    virtual void Add(const IInterfacePtr& Item) = 0;
    virtual void Remove(const IInterfacePtr& Item) = 0;
    virtual int32_t GetCount() = 0;
    virtual IInterfacePtr GetItem(int32_t Index) = 0;
    virtual bool Exchange(int32_t Index1, int32_t Index2) = 0;
    virtual void Clear() = 0;
};

// Works with Qt devices, while IMailAttachment writes to an IStream. IStream can load from a
// QIODevice but has no method that writes to one, so moving bytes the other way means reading them
// out with Read.
class IArchiveItem : public IInterface {
public:
    static constexpr const char* IID = "{741FAA39-FE14-4019-935D-5D6A6AB93A10}";
    virtual void SetName(const QString& Value) = 0;
    virtual QString GetName() = 0;
    virtual void SaveToStream(QIODevice* Dest) = 0;
    virtual void LoadFromStream(QIODevice* Source) = 0;
    virtual void SaveToFile(const QString& FileName) = 0;
    virtual void LoadFromFile(const QString& FileName) = 0;
};

class IZipArchive : public IInterface {
public:
    static constexpr const char* IID = "{28DE2B13-F08F-4379-B01F-1A2DC834FC4A}";
    virtual void Open(const QString& FileName) = 0;
    virtual void SaveToFile(const QString& FileName) = 0;
    virtual void AddFile(const QString& FileName) = 0;
    virtual void AddStream(const QString& Name, QIODevice* Stream) = 0;
    virtual IArchiveItemPtr Find(const QString& Name) = 0;
    virtual QString GetText(const QString& Name) = 0;
    // The items are untyped here, unlike the result of Find; pass each through Supports and check
    // for null before use.
    virtual IEnumeratorPtr GetItems() = 0;
};

class IBackup : public IInterface {
public:
    static constexpr const char* IID = "{7939D219-2264-412E-AA48-AA9BDCC28505}";
    virtual bool Backup(const QString& FileName, const QString& Comment, bool IncludeFiles) = 0;
    virtual bool Restore(const QString& FileName) = 0;
    // Returns a plain record with no success flag, so a default one (Revision 0, FilesCount 0)
    // cannot be told from real zeros by its contents.
    virtual TBackupInfo GetInfo(const QString& FileName) = 0;
    virtual QString GetError() = 0;
};

class INamedValues : public IInterface {
public:
    static constexpr const char* IID = "{A6F6346C-AB87-41DF-BA00-9D0C3C38432E}";
    // There is no default argument as in IConfiguration::GetParam. An invalid QVariant converts to
    // 0 or an empty text, so call isValid() where a missing value and a zero must be kept apart.
    virtual QVariant GetValue(const QString& Name) = 0;
    virtual void SetValue(const QString& Name, const QVariant& Value) = 0;
};

// Moves forward only. A loop tests Eof, reads the row with GetValue and then calls Next; there is
// no way back to an earlier row, so a second pass needs the values saved or the statement run
// again.
class IQueryResults : public IInterface {
public:
    static constexpr const char* IID = "{B5720A09-CC65-4AC7-995B-78D2346A4F9B}";
    virtual void Next() = 0;
    virtual bool Eof() = 0;
    virtual QVariant GetValue(const QString& Name) = 0;
};

class IQuery : public IInterface {
public:
    static constexpr const char* IID = "{665ACDF0-B73D-4975-B71A-397D31CC01CF}";
    // Values travel in Params, apart from the SQL text. The empty default belongs to this
    // declaration: a call through IQueryPtr uses it even if an implementing class declares
    // another.
    virtual void Exec(const QString& SQL, const QVariantList& Params = {}) = 0;
    virtual IQueryResultsPtr Insert(const QString& SQL, const QVariantList& Params = {}) = 0;
    virtual IQueryResultsPtr Select(const QString& SQL, const QVariantList& Params = {}) = 0;
};

class IMailServerAssistant : public IInterface {
public:
    static constexpr const char* IID = "{F72B4385-C586-47D1-9AB8-C0E730E4E82B}";
    virtual bool Exists(const QString& Name) = 0;
    virtual QString GetWarning(const QString& Name) = 0;
    // The bool is the answer and Server the output. Read Server only after true, as the
    // declaration says nothing about its contents otherwise.
    virtual bool GetPOP(const QString& Name, TMailServer& Server) = 0;
    virtual bool GetSMTP(const QString& Name, TMailServer& Server) = 0;
};

class ISplash : public IInterface {
public:
    static constexpr const char* IID = "{9ED05CEB-A250-4F74-BB82-E5B0AADA7DC1}";
    virtual void ShowMessage(const QString& Text) = 0;
    virtual void Hide() = 0;
    virtual bool GetVisible() = 0;
    virtual void SetVisible(bool Value) = 0;
    // Returns a copy of the handler, so a caller can keep the current one, install its own with
    // SetOnCancel and put the old one back afterwards.
    virtual TNotifyEvent GetOnCancel() = 0;
    virtual void SetOnCancel(TNotifyEvent Value) = 0;
    virtual bool GetCancelVisible() = 0;
    virtual void SetCancelVisible(bool Value) = 0;
};

class ICryptoManager : public IInterface {
public:
    static constexpr const char* IID = "{04C4FDB0-460E-40F6-9E14-3E71F0A5BE88}";
    // GetCryptoManager hands the same object to every caller, so the error state is shared; read
    // the text and code right after the failed call, before another operation is started.
    virtual QString GetLastErrorText() = 0;
    virtual int32_t GetLastErrorCode() = 0;
    virtual bool ReadPrivateKey(const QString& Caption) = 0;
    virtual bool ReadPrivateKey(TCertOwnerInfo& Info, const QString& Caption) = 0;
    virtual IStreamPtr Encrypt(const QString& Recipient, const IStreamPtr& Data) = 0;
    // SenderCertificate is an input here, passed by const reference, whereas the certificate
    // argument of Verify is an output.
    virtual IStreamPtr Decrypt(const IStreamPtr& Data, const IStreamPtr& SenderCertificate) = 0;
    virtual IStreamPtr Decrypt(const IStreamPtr& Data, TProtectDataInfo& Info,
                               const IStreamPtr& SenderCertificate) = 0;
    virtual IStreamPtr Sign(const IStreamPtr& Data) = 0;
    // The type of the second argument selects the overload: an IStreamPtr variable receives the
    // signer's certificate, a TProtectDataInfo the details. Both are non-const references, so a
    // temporary or nullptr does not compile.
    virtual IStreamPtr Verify(const IStreamPtr& Data, IStreamPtr& SignerCertificate) = 0;
    virtual IStreamPtr Verify(const IStreamPtr& Data, TProtectDataInfo& Info,
                              IStreamPtr& SignerCertificate) = 0;
    virtual IStreamPtr Verify(const IStreamPtr& Data) = 0;
    virtual IStreamPtr Verify(const IStreamPtr& Data, TProtectDataInfo& Info) = 0;
    virtual void ShowCertificates() = 0;
    virtual void ShowCRLs() = 0;
    virtual void SetSettings() = 0;
    // Returns nothing, so the two strings are the only result. Keep the old values in other
    // variables if they may be needed again.
    virtual void SelectGatewayCert(QString& CertId, QString& Text) = 0;
    virtual bool FindCertificateByCode(const QString& Code, TCertOwnerInfo& Info) = 0;
};

// Parameters are read-only through this interface, as GetParam has no matching setter; only
// settings can be written. ReadSetting takes no default, so the caller supplies its own fallback.
class IConfiguration : public IInterface {
public:
    static constexpr const char* IID = "{C55072DC-EE39-476F-AC3C-624FAE2B3ABF}";
    virtual QString GetParam(const QString& Name, const QString& Default) = 0;
    virtual QString ReadSetting(const QString& Key) = 0;
    virtual void WriteSetting(const QString& Key, const QString& Value) = 0;
};

class IUpdater : public IInterface {
public:
    static constexpr const char* IID = "{288805A8-34AA-4AC2-A6D0-F3000ADE6E05}";
    virtual bool IsUpdateReady() = 0;
    virtual void Install() = 0;
    virtual bool CheckUpdate() = 0;
    virtual TUpdateInfo GetUpdateInfo() = 0;
    virtual void Download() = 0;
    virtual void Terminate() = 0;
    virtual bool IsBusy() = 0;
    // The handler receives a uint8_t, so the percentage must be computed in a wider type and
    // narrowed last: 150 of 200 bytes gives 150 * 100 / 200 = 75, but the product 15000 does not
    // fit in 8 bits.
    virtual void SetOnProgress(TProgressEvent Value) = 0;
};

class IDocumentName : public IInterface {
public:
    static constexpr const char* IID = "{E97D0850-A7A4-4809-B102-C4C7D2B071CB}";
    virtual QString GetOriginalFileName() = 0;
    virtual void Parse(const QString& FileName) = 0;
    virtual bool IsKnown() = 0;
    virtual TDocumentAgency GetAgency() = 0;
    virtual QString GetEDRPOUCode() = 0;
    virtual QString GetDocumentType() = 0;
    // Agency has daUnknown for a missing answer, but a date has no such value: 0 reads as 30
    // December 1899.
    virtual TDateTime GetDateTime() = 0;
};

// Only the status and the error text have setters. The name, stream, certificate and attributes
// are handed out as shared pointers that cannot be replaced here, though the objects behind them
// can be changed, for example through INamedValues::SetValue.
class IDocument : public IInterface {
public:
    static constexpr const char* IID = "{A2BB1408-342F-46F1-9674-B6A4F47FF5B0}";
    virtual IDocumentNamePtr GetName() = 0;
    virtual TDocumentStatus GetStatus() = 0;
    virtual void SetStatus(TDocumentStatus Value) = 0;
    virtual IStreamPtr GetStream() = 0;
    virtual IStreamPtr GetSignerCertificate() = 0;
    virtual QString GetError() = 0;
    virtual void SetError(const QString& Value) = 0;
    virtual INamedValuesPtr GetAttributes() = 0;
};

using IMailTransportPtr = std::shared_ptr<IMailTransport>;
using IMailSendPtr = std::shared_ptr<IMailSend>;
using IMailReceivePtr = std::shared_ptr<IMailReceive>;
using IZipArchivePtr = std::shared_ptr<IZipArchive>;
using IBackupPtr = std::shared_ptr<IBackup>;
using IQueryPtr = std::shared_ptr<IQuery>;
using IMailServerAssistantPtr = std::shared_ptr<IMailServerAssistant>;
using ISplashPtr = std::shared_ptr<ISplash>;
using ICryptoManagerPtr = std::shared_ptr<ICryptoManager>;
using IConfigurationPtr = std::shared_ptr<IConfiguration>;
using IUpdaterPtr = std::shared_ptr<IUpdater>;
using IDocumentPtr = std::shared_ptr<IDocument>;
