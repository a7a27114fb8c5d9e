/*
 * Shows one account's XML stream in a plain-text view. Stanzas arrive from the client's signals or
 * from a dump of the account's ring, pass the filter in showRecord and wait in a list until a
 * zero-interval timer, or a direct call, flushes them into the document. There each record is a
 * run of blocks whose first one carries a mark, and the oldest records are cut once there are too
 * many. The record count has to agree with the marks in the document, because the cut finds its
 * end by counting them.
 */
#include "xmlconsole.h"

#include "basicxmlsyntaxhighlighter.h"
#include "client.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "windowhelpers.h"
#include "xmlprompt.h"
#include "xmlring.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// The context is spelled "XMLConsole", unlike the class name, so tr() would look these texts up in
// a different context.
QString formText(const char *text)
{
    return QCoreApplication::translate("XMLConsole", text);
}

// Laying out text costs about a microsecond a character, and more than linear time on a
// line without spaces broken at word boundaries: a stanza of a megabyte (a picture in
// base64) would hold the GUI thread for seconds. The view shows a record up to this
// length and says how much it left out; the account's ring keeps the whole text.
constexpr qsizetype shownRecordLength = 32 * 1024;

// A text of 40000 characters keeps its first 32768 and reports 7232 more. The note begins with a
// line break, so appendRecord gives it a block of its own within the same record.
QString shownText(const QString &text)
{
    if (text.size() <= shownRecordLength)
        return text;
    return text.left(shownRecordLength)
        + QCoreApplication::translate(
            "XMLConsole", "\n[%n more characters not shown]", nullptr, int(text.size() - shownRecordLength));
}

// The mark is stored in the block's format and moves with the block, so no list of positions needs
// mending when text is removed.
constexpr int recordStartProperty = QTextFormat::UserProperty + 1;

// A block without the property reads as false, which is what the later lines of a record rely on.
bool startsRecord(const QTextBlock &block)
{
    return block.blockFormat().boolProperty(recordStartProperty);
}

const QColor incomingBackground(255, 250, 205);
const QColor outgoingBackground(255, 182, 193);

} // namespace

class XmlConsole::Private {
public:
    XmlConsole *console;
    // Turns null when the account is destroyed, so methods that can run later test it first.
    QPointer<KivAccount> account;
    // Turns null when the prompt is destroyed; insertXml then creates a new one.
    QPointer<XmlPrompt> prompt;

    QPlainTextEdit *te = nullptr;
    QCheckBox *ck_message = nullptr;
    QCheckBox *ck_presence = nullptr;
    QCheckBox *ck_iq = nullptr;
    QCheckBox *ck_sm = nullptr;
    QLineEdit *le_jid = nullptr;
    QCheckBox *ck_enable = nullptr;

    struct PendingRecord {
        bool incoming;
        QString text;
    };
    // Records that passed the filter, already shortened, in order of arrival and not yet in the
    // document.
    QList<PendingRecord> pending;
    QTimer flushTimer;
    // The number of marked blocks in the document; records still pending are not counted.
    int records = 0;
    int maximumRecords = XmlConsole::defaultMaximumRecords;

    explicit Private(XmlConsole *console)
        : console(console)
    {
    }

    QCheckBox *check(QWidget *parent, const char *name, const char *text, bool ticked, const char *toolTip = nullptr)
    {
        auto *box = new QCheckBox(formText(text), parent);
        box->setObjectName(QLatin1String(name));
        box->setChecked(ticked);
        if (toolTip)
            box->setToolTip(formText(toolTip));
        return box;
    }

    QPushButton *button(const char *name, const char *text)
    {
        auto *pushButton = new QPushButton(formText(text), console);
        pushButton->setObjectName(QLatin1String(name));
        return pushButton;
    }

    // Has to run before anything reads the checkboxes or takes the view's document, since the
    // pointers above are null until then.
    void buildForm()
    {
        console->setObjectName(QStringLiteral("XMLConsole"));
        auto *vboxLayout = new QVBoxLayout(console);
        vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
        vboxLayout->setContentsMargins(9, 9, 9, 9);

        te = new QPlainTextEdit(console);
        te->setObjectName(QStringLiteral("te"));
        te->setReadOnly(true);
        // An undo history would hold on to the text of records that were cut from the view.
        te->setUndoRedoEnabled(false);
        // Raw XML has long runs without spaces, which breaking at word boundaries lays
        // out in quadratic time.
        te->setWordWrapMode(QTextOption::WrapAnywhere);
        vboxLayout->addWidget(te);

        auto *gb_filter = new QGroupBox(formText("Filter"), console);
        gb_filter->setObjectName(QStringLiteral("gb_filter"));
        auto *hboxLayout = new QHBoxLayout(gb_filter);
        hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
        hboxLayout->setContentsMargins(9, 9, 9, 9);
        ck_message = check(gb_filter, "ck_message", "Message", true,
            "<message> stanza used to send information to other XMPP entities without requiring a response.");
        ck_presence = check(gb_filter, "ck_presence", "Presence", true,
            "<presence> stanza used for status of other clients and components. It's a multi-cast so extensions use "
            "it to broadcast own things to contacts, such as capabilities, music choice, or location.");
        ck_iq = check(
            gb_filter, "ck_iq", "IQ", true, "<iq> (info/query) stanza used for requesting and modifying information.");
        // Unticked at the start, so the shortcut in filterRejects is not taken by default and each
        // record is parsed until this is ticked.
        ck_sm = check(gb_filter, "ck_sm", "SM", false,
            "<a> (ack) and <r> (request ack) stanzas used to acknowledge successful receipt of a stanza.");
        for (QCheckBox *box : { ck_message, ck_presence, ck_iq, ck_sm })
            hboxLayout->addWidget(box);
        hboxLayout->addStretch(1);
        auto *label = new QLabel(formText("JID:"), gb_filter);
        label->setObjectName(QStringLiteral("label"));
        hboxLayout->addWidget(label);
        le_jid = new QLineEdit(gb_filter);
        le_jid->setObjectName(QStringLiteral("le_jid"));
        label->setBuddy(le_jid);
        hboxLayout->addWidget(le_jid);
        vboxLayout->addWidget(gb_filter);

        auto *hboxLayout1 = new QHBoxLayout;
        hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
        hboxLayout1->setContentsMargins(0, 0, 0, 0);
        ck_enable = check(console, "ck_enable", "Enable", false);
        hboxLayout1->addWidget(ck_enable);
        hboxLayout1->addStretch(1);
        QPushButton *pb_dumpRingbuf = button("pb_dumpRingbuf", "Dump Ringbuf");
        QPushButton *pb_clear = button("pb_clear", "Clear");
        QPushButton *pb_input = button("pb_input", "XML Input...");
        QPushButton *pb_close = button("pb_close", "Close");
        for (QPushButton *pushButton : { pb_dumpRingbuf, pb_clear, pb_input, pb_close })
            hboxLayout1->addWidget(pushButton);
        vboxLayout->addLayout(hboxLayout1);

        // Private is no QObject itself; connect is found because the class is nested in
        // XmlConsole.
        connect(pb_clear, &QPushButton::clicked, console, &XmlConsole::clear);
        connect(pb_input, &QPushButton::clicked, console, &XmlConsole::insertXml);
        connect(pb_close, &QPushButton::clicked, console, &QWidget::close);
        connect(pb_dumpRingbuf, &QPushButton::clicked, console, &XmlConsole::dumpRingbuf);
    }

    // Expects the name as written in the text, prefix included. A name outside these kinds, such
    // as stream:features, is not rejected whatever is ticked.
    bool rejectsKind(const QString &name) const
    {
        if (name == QLatin1String("iq"))
            return !ck_iq->isChecked();
        if (name == QLatin1String("message"))
            return !ck_message->isChecked();
        if (name == QLatin1String("presence"))
            return !ck_presence->isChecked();
        if (name == QLatin1String("a") || name == QLatin1String("r"))
            return !ck_sm->isChecked();
        return false;
    }

    // The view keeps a bounded number of records: a console left open on a busy account
    // would otherwise grow without end. The oldest tenth goes at once, so that the cut is
    // rare.
    void dropOldRecords()
    {
        if (records <= maximumRecords)
            return;
        // With a maximum of 5000 and 5001 records, 1 + 500 = 501 go and 4500 stay, leaving room
        // for 500 more before the next cut. Below a maximum of 10 the tenth is zero and only the
        // excess goes.
        const int drop = records - maximumRecords + maximumRecords / 10;
        QTextDocument *document = te->document();
        int starts = 0;
        QTextBlock block = document->firstBlock();
        for (; block.isValid(); block = block.next()) {
            // Stops at the first block of the oldest record to keep: with 501 to drop, the 502nd
            // mark.
            if (startsRecord(block) && starts++ == drop)
                break;
        }
        // The maximum is at least 1, so fewer records are dropped than are counted. Running off
        // the end therefore means the marks and the count disagree, and clearing everything brings
        // them back together.
        if (!block.isValid()) {
            clearView();
            return;
        }
        // The block the cut ends at takes the format of the first one: it keeps its own.
        const QTextBlockFormat kept = block.blockFormat();
        QTextCursor cursor(document);
        // A new cursor is anchored at position 0, so this selects everything before the kept
        // record.
        cursor.setPosition(block.position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.setBlockFormat(kept);
        records -= drop;
    }

    // Waiting records go too, or they would turn up after the view was cleared. A timer still
    // running does no harm, as flush returns on an empty list. The zero count makes the next
    // record reuse the document's empty first block.
    void clearView()
    {
        pending.clear();
        te->clear();
        records = 0;
    }

    // Expects the cursor at the end of the document. The text "a\nb" becomes two blocks on the
    // same background, only the first of them marked, and raises the count by one. An empty text
    // still makes one block.
    void appendRecord(QTextCursor &cursor, const PendingRecord &record)
    {
        QTextBlockFormat format;
        format.setBackground(record.incoming ? incomingBackground : outgoingBackground);
        QTextBlockFormat first = format;
        first.setProperty(recordStartProperty, true);
        const QStringList lines = record.text.split(QLatin1Char('\n'));
        // Even an empty document has one block. The first record takes it over, as inserting
        // another would leave a blank line on top.
        if (records == 0)
            cursor.setBlockFormat(first);
        else
            cursor.insertBlock(first, QTextCharFormat());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The format is passed explicitly because a plain insertBlock() would copy that of the
            // block before it, mark included.
            if (i > 0)
                cursor.insertBlock(format, QTextCharFormat());
            cursor.insertText(lines.at(i));
        }
        ++records;
    }

    // Runs from the timer or directly through flushRecords and dumpRingbuf; stopping the timer
    // spares a second run after a direct call.
    void flush()
    {
        flushTimer.stop();
        if (pending.isEmpty())
            return;
        // Read before anything is inserted, since new text changes the bar's maximum and the view
        // would no longer count as being at the bottom.
        QScrollBar *bar = te->verticalScrollBar();
        const int value = bar->value();
        const bool atBottom = value == bar->maximum();
        const QTextCursor noted = te->textCursor();

        // Each record is a run of blocks on its direction's background; the first one is
        // marked. A frame per record in a rich-text editor would be the natural shape, but
        // its layout walks every frame on each insertion and lays out all text at once;
        // the plain-text editor lays out only what is in sight.
        QTextCursor cursor(te->document());
        cursor.movePosition(QTextCursor::End);
        // Groups all insertions into one edit, so that layout and highlighting react once for the
        // batch and not for each block.
        cursor.beginEditBlock();
        for (const PendingRecord &record : std::as_const(pending))
            appendRecord(cursor, record);
        pending.clear();
        cursor.endEditBlock();
        dropOldRecords();

        // The view follows new records only if it was at the bottom. Otherwise selection and
        // position are put back, the scroll value last so that setting the cursor can't override
        // it.
        if (atBottom) {
            bar->setValue(bar->maximum());
        } else {
            te->setTextCursor(noted);
            bar->setValue(value);
        }
    }
};

// The account must not be null, as it is used at once; its contact list may be.
XmlConsole::XmlConsole(KivAccount *account)
    : QWidget(nullptr)
    , d(new Private(this))
{
    d->account = account;
    d->buildForm();
    d->flushTimer.setSingleShot(true);
    d->flushTimer.setInterval(0);
    connect(&d->flushTimer, &QTimer::timeout, this, [this] { d->flush(); });
    // Without such an icon in the icon set the window keeps its default one.
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/xml")))
        setWindowIcon(icon->icon());
    resize(560, 400);

    account->trackDialog(this, XMPP::Jid());
    connect(account, &KivAccount::updatedAccount, this, &XmlConsole::updateCaption);
    if (KivContactList *list = account->contactList())
        connect(list, &KivContactList::accountCountChanged, this, &XmlConsole::updateCaption);
    connect(account->client(), &XMPP::Client::xmlIncoming, this, &XmlConsole::client_xmlIncoming);
    connect(account->client(), &XMPP::Client::xmlOutgoing, this, &XmlConsole::client_xmlOutgoing);
    // The console lives as long as its account: it goes while the account can still
    // take it off its registry.
    connect(account, &KivAccount::accountDestroyed, this, [this] { delete this; });
    updateCaption();
    // The pointer needs no keeping: the document owns the highlighter.
    new BasicXMLSyntaxHighlighter(d->te->document());
}

// The pointer is null here if the account went first, and then there is no registry left to leave.
// The form's widgets are children and are deleted only after this body, so nothing run from their
// destruction may use d.
XmlConsole::~XmlConsole()
{
    if (d->account)
        d->account->untrackDialog(this);
    delete d;
}

// The checkbox itself holds the state; there is no separate flag to keep in step.
void XmlConsole::enableLogging()
{
    d->ck_enable->setChecked(true);
}

// Tests from cheap to costly: the switch, the case where nothing is filtered, and only then a full
// parse for the kind and the addresses.
bool XmlConsole::filterRejects(const QString &text) const
{
    if (!d->ck_enable->isChecked())
        return true;
    const QString jidText = d->le_jid->text();
    const bool allKinds
        = d->ck_message->isChecked() && d->ck_presence->isChecked() && d->ck_iq->isChecked() && d->ck_sm->isChecked();
    // With no address and all four kinds ticked, the text passes without being parsed, well-formed
    // or not.
    if (jidText.isEmpty() && allKinds)
        return false;

    QXmlStreamReader reader(text);
    // A stanza cut out of its stream can use prefixes declared on the stream's root element, which
    // namespace processing would report as errors.
    reader.setNamespaceProcessing(false);
    QString name;
    XMPP::Jid to;
    XMPP::Jid from;
    while (!reader.atEnd()) {
        // readNext() has to stay the first operand: it moves the reader on, and behind the name
        // test it would no longer be called once a name was found, so the loop would not end. Only
        // the first element counts; a comment ahead of it, such as the time dumpRingbuf adds, is
        // passed over.
        if (reader.readNext() == QXmlStreamReader::StartElement && name.isEmpty()) {
            name = reader.qualifiedName().toString();
            to = XMPP::Jid(reader.attributes().value(QLatin1String("to")).toString());
            from = XMPP::Jid(reader.attributes().value(QLatin1String("from")).toString());
        }
    }
    // The loop reads to the end of the text, so an error behind the first element counts as well:
    // a stanza without its closing tag is rejected.
    if (reader.hasError() || name.isEmpty())
        return true;
    if (d->rejectsKind(name))
        return true;
    if (!jidText.isEmpty()) {
        const XMPP::Jid filter(jidText);
        // A filter without a resource matches any resource of that address; one with a resource
        // must match it too. It is enough that either the sender or the recipient matches.
        const bool compareResource = !filter.resource().isEmpty();
        if (!filter.compare(to, compareResource) && !filter.compare(from, compareResource))
            return true;
    }
    return false;
}

// Filters on arrival, so changing the checkboxes or the address later leaves queued and shown
// records as they are. Nothing is redacted here; the client slots do that before they call.
void XmlConsole::showRecord(bool incoming, const QString &text)
{
    // The filter needs the whole text: a shortened one would no longer be well-formed and would be
    // rejected.
    if (filterRejects(text))
        return;
    // A busy session sends records faster than the view can lay out one at a time: they
    // go in together on the next turn of the event loop.
    d->pending.append({ incoming, shownText(text) });
    // One run takes everything queued by then, so a timer already started is left alone.
    if (!d->flushTimer.isActive())
        d->flushTimer.start();
}

// Zero and negative counts become 1, which dropOldRecords depends on. A lower limit applies at
// once: going to 50 with 100 records drops 50 + 5 and leaves 45.
void XmlConsole::setMaximumRecords(int count)
{
    d->maximumRecords = qMax(1, count);
    d->dropOldRecords();
}

int XmlConsole::maximumRecords() const
{
    return d->maximumRecords;
}

// Call flushRecords first to have waiting records included.
int XmlConsole::recordCount() const
{
    return d->records;
}

void XmlConsole::flushRecords()
{
    d->flush();
}

void XmlConsole::clear()
{
    d->clearView();
}

// The account's name is added only when there are at least two accounts to tell apart. A lost
// account gives a null list and so takes the plain title, which keeps the other branch from using
// a null account.
void XmlConsole::updateCaption()
{
    const QString title = formText("XMPP Console");
    KivContactList *list = d->account ? d->account->contactList() : nullptr;
    if (!list || list->accounts().size() < 2)
        setWindowTitle(title);
    else
        setWindowTitle(d->account->name() + QStringLiteral(": ") + title);
}

// At most one prompt is open per console; asking again raises the existing one. As a child it is
// deleted with the console.
void XmlConsole::insertXml()
{
    if (d->prompt) {
        bringWindowToFront(d->prompt);
        return;
    }
    d->prompt = new XmlPrompt(this);
    // A child dialog stays a window of its own.
    d->prompt->setWindowFlag(Qt::Window);
    connect(d->prompt, &XmlPrompt::textReady, this, &XmlConsole::xml_textReady);
    d->prompt->show();
}

void XmlConsole::dumpRingbuf()
{
    if (!d->account)
        return;
    const QList<XmlRing::Entry> entries = d->account->xmlRingBuffer();
    const bool wasEnabled = d->ck_enable->isChecked();
    // filterRejects turns everything away while this is unticked, so it is ticked for the dump and
    // put back afterwards. The kind and address filters still apply to the entries.
    d->ck_enable->setChecked(true);
    for (const XmlRing::Entry &entry : entries) {
        const QString text
            = QStringLiteral("<!-- TS:") + entry.time.toString(Qt::ISODate) + QStringLiteral("-->") + entry.text;
        // Any kind of entry other than outgoing is shown on the incoming background.
        showRecord(entry.kind != XmlRing::Outgoing, text);
    }
    d->ck_enable->setChecked(wasEnabled);
    d->flush();
}

// Secrets stay hidden in the view as they are in the ring.
void XmlConsole::client_xmlIncoming(const QString &text)
{
    // Tested here as well as in the filter, so that no text is redacted while the console is off.
    if (d->ck_enable->isChecked())
        showRecord(true, XmlRing::redacted(text));
}

void XmlConsole::client_xmlOutgoing(const QString &text)
{
    if (d->ck_enable->isChecked())
        showRecord(false, XmlRing::redacted(text));
}

void XmlConsole::xml_textReady(const QString &text)
{
    if (d->account && d->account->client())
        d->account->client()->send(text);
}

// Lets callers recognise a record's first block without knowing the property behind the mark.
bool XmlConsole::isRecordStart(const QTextBlock &block)
{
    return startsRecord(block);
}
