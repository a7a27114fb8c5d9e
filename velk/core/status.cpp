/*
 * Holds the value of a presence: availability, show text, priority, capabilities, room data and
 * error state, in one reference-counted Private. The type is not stored. setType() spreads it over
 * show, availability and invisibility by way of typeTable, and type() works it back from those
 * three, so setShow(), setIsAvailable() and setIsInvisible() can change it too.
 */
#include "status.h"

#include "bobdata.h"

namespace XMPP {

namespace {

// setType() uses the Type value as an index into the table, so the rows must stay in enum order;
// the name lookups scan it instead.
struct TypeRow {
    Status::Type type;
    const char *name;
    // Empty for Offline, Online and Invisible, which are told apart by the two flags alone.
    const char *show;
    bool available;
    bool invisible;
};

// Stored settings and menus name statuses by these strings.
const TypeRow typeTable[] = {
    { Status::Offline, "offline", "", false, false },
    { Status::Online, "online", "", true, false },
    { Status::Away, "away", "away", true, false },
    { Status::XA, "xa", "xa", true, false },
    { Status::DND, "dnd", "dnd", true, false },
    { Status::Invisible, "invisible", "", true, true },
    { Status::FreeForChat, "chat", "chat", true, false },
};

// Presences travel in queued signals by these names.
void registerStatusMetaTypes()
{
    // The initialiser of a local static runs once, even if several threads construct their first
    // Status together.
    static const bool done = [] {
        qRegisterMetaType<Status>("XMPP::Status");
        qRegisterMetaType<Status::Type>("XMPP::Status::Type");
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

class Status::Private : public QSharedData {
public:
    int priority = 0;
    QString show;
    QString status;
    QString keyID;
    QDateTime timeStamp;
    // Set when the stamp is the construction time, kept in UTC.
    bool timeStampLocalOnRead = false;
    bool isAvailable = true;
    bool isInvisible = false;
    // Has no value until setPhotoHash() is called, so an empty hash that was set differs from
    // none.
    std::optional<QByteArray> photoHash;
    QString xsigned;
    QString songTitle;
    CapsSpec caps;
    QList<BoBData> bobDataList;
    bool isMUC = false;
    bool hasMUCItem = false;
    bool hasMUCDestroy = false;
    MUCItem mucItem;
    MUCDestroy mucDestroy;
    QList<int> mucStatusCodes;
    QString mucPassword;
    // -1 means no limit was given; 0 is a real limit, which is why hasMUCHistory() tests for >= 0.
    int mucHistoryMaxChars = -1;
    int mucHistoryMaxStanzas = -1;
    int mucHistorySeconds = -1;
    QDateTime mucHistorySince;
    // -1 stands for no error.
    int errorCode = -1;
    QString errorString;
};

Status::Status(const QString &show, const QString &status, int priority, bool available)
    : d(new Private)
{
    registerStatusMetaTypes();
    // show is stored as given and the type follows from it: "xa" with available true reads as XA.
    d->isAvailable = available;
    d->show = show;
    d->status = status;
    d->priority = priority;
    // Kept in UTC and shown in local time when asked: every roster item and presence
    // makes a status, and local time costs a look at the time-zone file each time.
    d->timeStamp = QDateTime::currentDateTimeUtc();
    d->timeStampLocalOnRead = true;
    d->isInvisible = false;
}

Status::Status(Type type, const QString &status, int priority)
    : d(new Private)
{
    registerStatusMetaTypes();
    d->status = status;
    d->priority = priority;
    d->timeStamp = QDateTime::currentDateTimeUtc();
    d->timeStampLocalOnRead = true;
    // Fills show and both flags, which this constructor does not set itself.
    setType(type);
}

Status::Status(const Status &other) = default;
Status &Status::operator=(const Status &other) = default;
Status::~Status() = default;

int Status::priority() const
{
    return d->priority;
}

QString Status::show() const
{
    return d->show;
}

QString Status::status() const
{
    return d->status;
}

QString Status::keyID() const
{
    return d->keyID;
}

QDateTime Status::timeStamp() const
{
    // Only a construction stamp is converted; one from setTimeStamp() comes back with its own time
    // zone.
    return d->timeStampLocalOnRead ? d->timeStamp.toLocalTime() : d->timeStamp;
}

bool Status::isAvailable() const
{
    return d->isAvailable;
}

bool Status::isAway() const
{
    // Extended away and do not disturb count as away too. Availability is not consulted, so the
    // answer rests on show alone.
    return d->show == QLatin1String("away") || d->show == QLatin1String("xa") || d->show == QLatin1String("dnd");
}

bool Status::isInvisible() const
{
    return d->isInvisible;
}

bool Status::hasError() const
{
    return d->errorCode != -1;
}

int Status::errorCode() const
{
    return d->errorCode;
}

QString Status::errorString() const
{
    return d->errorString;
}

std::optional<QByteArray> Status::photoHash() const
{
    return d->photoHash;
}

QString Status::xsigned() const
{
    return d->xsigned;
}

QString Status::songTitle() const
{
    return d->songTitle;
}

CapsSpec Status::caps() const
{
    return d->caps;
}

QList<BoBData> Status::bobDataList() const
{
    return d->bobDataList;
}

bool Status::isMUC() const
{
    // A password or a history limit implies room use, even if setMUC() was not called.
    return d->isMUC || !d->mucPassword.isEmpty() || hasMUCHistory();
}

bool Status::hasMUCItem() const
{
    return d->hasMUCItem;
}

MUCItem Status::mucItem() const
{
    return d->mucItem;
}

bool Status::hasMUCDestroy() const
{
    return d->hasMUCDestroy;
}

MUCDestroy Status::mucDestroy() const
{
    return d->mucDestroy;
}

QList<int> Status::mucStatusCodes() const
{
    return d->mucStatusCodes;
}

QString Status::mucPassword() const
{
    return d->mucPassword;
}

bool Status::hasMUCHistory() const
{
    // One limit is enough: with -1 characters, 0 stanzas, -1 seconds and a null date this is true
    // because of the 0.
    return d->mucHistoryMaxChars >= 0 || d->mucHistoryMaxStanzas >= 0 || d->mucHistorySeconds >= 0
        || !d->mucHistorySince.isNull();
}

int Status::mucHistoryMaxChars() const
{
    return d->mucHistoryMaxChars;
}

int Status::mucHistoryMaxStanzas() const
{
    return d->mucHistoryMaxStanzas;
}

int Status::mucHistorySeconds() const
{
    return d->mucHistorySeconds;
}

QDateTime Status::mucHistorySince() const
{
    return d->mucHistorySince;
}

// The order of the tests decides. Unavailable beats invisible, and invisible beats show, so an
// available, invisible status with show "away" is Invisible. An unknown show counts as Online.
Status::Type Status::type() const
{
    if (!d->isAvailable)
        return Offline;
    if (d->isInvisible)
        return Invisible;
    if (d->show == QLatin1String("away"))
        return Away;
    if (d->show == QLatin1String("xa"))
        return XA;
    if (d->show == QLatin1String("dnd"))
        return DND;
    if (d->show == QLatin1String("chat"))
        return FreeForChat;
    return Online;
}

QString Status::typeString() const
{
    const Type t = type();
    for (const TypeRow &row : typeTable) {
        if (row.type == t)
            return QLatin1String(row.name);
    }
    return QStringLiteral("away");
}

// Names match exactly, and FreeForChat goes by "chat". An unknown or empty name gives Away.
Status::Type Status::typeFromString(const QString &name)
{
    for (const TypeRow &row : typeTable) {
        if (name == QLatin1String(row.name))
            return row.type;
    }
    return Away;
}

void Status::setPriority(int priority)
{
    d->priority = priority;
}

void Status::setShow(const QString &show)
{
    d->show = show;
}

void Status::setStatus(const QString &status)
{
    d->status = status;
}

void Status::setKeyID(const QString &keyID)
{
    d->keyID = keyID;
}

void Status::setTimeStamp(const QDateTime &timeStamp)
{
    d->timeStamp = timeStamp;
    // Without this, timeStamp() would convert the caller's stamp to local time.
    d->timeStampLocalOnRead = false;
}

void Status::setIsAvailable(bool available)
{
    d->isAvailable = available;
}

void Status::setIsInvisible(bool invisible)
{
    d->isInvisible = invisible;
}

void Status::setError(int code, const QString &text)
{
    // Passing -1 here leaves hasError() false, whatever the text.
    d->errorCode = code;
    d->errorString = text;
}

void Status::setPhotoHash(const QByteArray &hash)
{
    d->photoHash = hash;
}

void Status::setXSigned(const QString &xsigned)
{
    d->xsigned = xsigned;
}

void Status::setSongTitle(const QString &title)
{
    d->songTitle = title;
}

void Status::setCaps(const CapsSpec &caps)
{
    d->caps = caps;
}

void Status::addBoBData(const BoBData &bob)
{
    d->bobDataList.append(bob);
}

void Status::setMUC()
{
    d->isMUC = true;
}

void Status::setMUCItem(const MUCItem &item)
{
    d->mucItem = item;
    // The flag is needed because mucItem() returns a default item when none was set.
    d->hasMUCItem = true;
}

void Status::setMUCDestroy(const MUCDestroy &destroy)
{
    d->mucDestroy = destroy;
    d->hasMUCDestroy = true;
}

void Status::addMUCStatus(int code)
{
    // Codes keep their order of arrival, duplicates included.
    d->mucStatusCodes.append(code);
}

void Status::setMUCPassword(const QString &password)
{
    d->mucPassword = password;
}

// Replaces all four limits together; pass -1, or a null date for since, to leave one out.
void Status::setMUCHistory(int maxChars, int maxStanzas, int seconds, const QDateTime &since)
{
    d->mucHistoryMaxChars = maxChars;
    d->mucHistoryMaxStanzas = maxStanzas;
    d->mucHistorySeconds = seconds;
    d->mucHistorySince = since;
}

void Status::setType(Type type)
{
    // A value outside the enum's range falls back to the Online row and never indexes past the
    // table.
    const TypeRow *row = &typeTable[Online];
    if (type >= Offline && type <= FreeForChat)
        row = &typeTable[type];
    // show is overwritten even when the row has none, so going from Away to Online leaves no
    // "away" behind.
    d->show = *row->show ? QString::fromLatin1(row->show) : QString();
    d->isAvailable = row->available;
    d->isInvisible = row->invisible;
}

void Status::setType(const QString &name)
{
    // An unknown name therefore sets Away, while an out-of-range Type value sets Online.
    setType(typeFromString(name));
}

} // namespace XMPP
