/*
 * Builds the console window, filters and colours each record of XML, and keeps the view within a
 * limit. The client's signals and dumpRingbuf() both end in showRecord(), which asks
 * filterRejects() first, adds a coloured frame and lets dropOldRecords() trim the oldest. The tick
 * boxes and the JID line are read afresh for each record, so a changed filter affects new records
 * and leaves those already in the view. Private holds the widgets, which the console owns through
 * Qt's parent chain, and guarded pointers to the account and the XML prompt.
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
#include <QtCore/QXmlStreamReader>
#include <QtGui/QTextCursor>
#include <QtGui/QTextFrame>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace {

QString formText(const char *text)
{
    return QCoreApplication::translate("XMLConsole", text);
}

const QColor incomingBackground(255, 250, 205);
const QColor outgoingBackground(255, 182, 193);

} // namespace

class XmlConsole::Private {
public:
    XmlConsole *console;
    QPointer<KivAccount> account;
    // Turns null by itself once the prompt is deleted, which lets insertXml() open a new one.
    QPointer<XmlPrompt> prompt;

    QTextEdit *te = nullptr;
    QCheckBox *ck_message = nullptr;
    QCheckBox *ck_presence = nullptr;
    QCheckBox *ck_iq = nullptr;
    QCheckBox *ck_sm = nullptr;
    QLineEdit *le_jid = nullptr;
    QCheckBox *ck_enable = nullptr;

    // Equals the number of frames in the view: showRecord() adds one, dropOldRecords() counts
    // again after a cut, and clear() resets it.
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

    void buildForm()
    {
        console->setObjectName(QStringLiteral("XMLConsole"));
        auto *vboxLayout = new QVBoxLayout(console);
        vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
        vboxLayout->setContentsMargins(9, 9, 9, 9);

        te = new QTextEdit(console);
        te->setObjectName(QStringLiteral("te"));
        te->setReadOnly(true);
        te->setAcceptRichText(false);
        // An undo history would hold on to text that dropOldRecords() has removed, so memory would
        // still grow.
        te->setUndoRedoEnabled(false);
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

        connect(pb_clear, &QPushButton::clicked, console, &XmlConsole::clear);
        connect(pb_input, &QPushButton::clicked, console, &XmlConsole::insertXml);
        connect(pb_close, &QPushButton::clicked, console, &QWidget::close);
        connect(pb_dumpRingbuf, &QPushButton::clicked, console, &XmlConsole::dumpRingbuf);
    }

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
        // Other elements, such as stream:features, have no tick box and pass.
        return false;
    }

    // The view keeps a bounded number of records: a console left open on a busy account
    // would otherwise grow without end. The oldest tenth goes at once, so that the cut is
    // rare.
    void dropOldRecords()
    {
        if (records <= maximumRecords)
            return;
        // With the limit at 5000, record 5001 gives 1 + 500 = 501 to drop, leaving 4500, so 500
        // more fit before the next cut. Below a limit of 10 the tenth rounds down to 0 and only
        // the excess goes.
        const int drop = records - maximumRecords + maximumRecords / 10;
        const QList<QTextFrame *> frames = te->document()->rootFrame()->childFrames();
        if (frames.isEmpty())
            return;
        QTextFrame *last = frames.at(qMin(drop, int(frames.size())) - 1);
        QTextCursor cursor(te->document());
        cursor.setPosition(0);
        // lastPosition() lies inside the frame; one further takes in its end marker, so that the
        // frame goes as a whole and not just its text.
        cursor.setPosition(last->lastPosition() + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        records = int(te->document()->rootFrame()->childFrames().size());
    }
};

XmlConsole::XmlConsole(KivAccount *account)
    : QWidget(nullptr)
    , d(new Private(this))
{
    d->account = account;
    d->buildForm();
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
    new BasicXMLSyntaxHighlighter(d->te);
}

XmlConsole::~XmlConsole()
{
    // The account pointer is null if the account went first. d goes last because it holds that
    // pointer.
    if (d->account)
        d->account->untrackDialog(this);
    delete d;
}

void XmlConsole::enableLogging()
{
    d->ck_enable->setChecked(true);
}

// Tells whether a record is kept out of the view, with the cheap tests first. With all kinds
// ticked and no JID the text passes unparsed, even if it is not well formed; any narrower filter
// needs the element name, so text that does not parse is then rejected.
bool XmlConsole::filterRejects(const QString &text) const
{
    if (!d->ck_enable->isChecked())
        return true;
    const QString jidText = d->le_jid->text();
    const bool allKinds
        = d->ck_message->isChecked() && d->ck_presence->isChecked() && d->ck_iq->isChecked() && d->ck_sm->isChecked();
    if (jidText.isEmpty() && allKinds)
        return false;

    QXmlStreamReader reader(text);
    // A stanza on its own may use prefixes declared on the stream's opening element. With
    // namespace processing on, the reader would report those as errors and the record would be
    // rejected.
    reader.setNamespaceProcessing(false);
    QString name;
    XMPP::Jid to;
    XMPP::Jid from;
    // Reading goes on to the end so that hasError() covers the whole text. Only the first start
    // element sets the name and addresses; the comment that dumpRingbuf() puts in front is passed
    // over.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && name.isEmpty()) {
            name = reader.qualifiedName().toString();
            to = XMPP::Jid(reader.attributes().value(QLatin1String("to")).toString());
            from = XMPP::Jid(reader.attributes().value(QLatin1String("from")).toString());
        }
    }
    if (reader.hasError() || name.isEmpty())
        return true;
    if (d->rejectsKind(name))
        return true;
    if (!jidText.isEmpty()) {
        const XMPP::Jid filter(jidText);
        // A filter without a resource matches all resources of that address; one with a resource
        // matches just that one. Either end of the stanza may match.
        const bool compareResource = !filter.resource().isEmpty();
        if (!filter.compare(to, compareResource) && !filter.compare(from, compareResource))
            return true;
    }
    return false;
}

void XmlConsole::showRecord(bool incoming, const QString &text)
{
    if (filterRejects(text))
        return;
    QScrollBar *bar = d->te->verticalScrollBar();
    // Taken before the insertion, which raises the maximum: afterwards a view that stood at the
    // bottom would no longer look so.
    const int value = bar->value();
    const bool atBottom = value == bar->maximum();
    const QTextCursor noted = d->te->textCursor();

    // textCursor() returns a copy, so moving this one to the end leaves the user's own cursor and
    // selection in place.
    QTextCursor cursor = d->te->textCursor();
    cursor.movePosition(QTextCursor::End);
    // Each record gets a frame of its own: it carries the background colour and is the unit that
    // dropOldRecords() counts and removes.
    QTextFrameFormat format;
    format.setBackground(incoming ? incomingBackground : outgoingBackground);
    cursor.insertFrame(format);
    cursor.insertText(text);
    ++d->records;
    d->dropOldRecords();

    if (atBottom) {
        bar->setValue(bar->maximum());
    } else {
        d->te->setTextCursor(noted);
        bar->setValue(value);
    }
}

void XmlConsole::setMaximumRecords(int count)
{
    // At least one record is kept, and a lower limit trims the view at once.
    d->maximumRecords = qMax(1, count);
    d->dropOldRecords();
}

int XmlConsole::maximumRecords() const
{
    return d->maximumRecords;
}

int XmlConsole::recordCount() const
{
    return d->records;
}

void XmlConsole::clear()
{
    d->te->clear();
    d->records = 0;
}

void XmlConsole::updateCaption()
{
    const QString title = formText("XMPP Console");
    KivContactList *list = d->account ? d->account->contactList() : nullptr;
    // The account name is needed only when there are several to tell apart: one account gives the
    // plain title, two give the name in front.
    if (!list || list->accounts().size() < 2)
        setWindowTitle(title);
    else
        setWindowTitle(d->account->name() + QStringLiteral(": ") + title);
}

void XmlConsole::insertXml()
{
    // At most one prompt is open per console; a second request raises the one that exists.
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
    // filterRejects() turns everything away while Enable is off, so it is ticked for the dump and
    // put back afterwards. The kind and JID filters still apply to the ring's entries.
    d->ck_enable->setChecked(true);
    for (const XmlRing::Entry &entry : entries) {
        const QString text
            = QStringLiteral("<!-- TS:") + entry.time.toString(Qt::ISODate) + QStringLiteral("-->") + entry.text;
        showRecord(entry.kind != XmlRing::Outgoing, text);
    }
    d->ck_enable->setChecked(wasEnabled);
}

// Secrets stay hidden in the view as they are in the ring.
void XmlConsole::client_xmlIncoming(const QString &text)
{
    // Checked here as well as in filterRejects(), which spares the redaction while the console is
    // off.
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
    // Without an account or client the typed text is dropped silently.
    if (d->account && d->account->client())
        d->account->client()->send(text);
}
