/*
 * Searches a directory and lists the users it finds. The constructor requests the search form, and
 * jt_finished() shows it as a data form or as legacy fields. doSearchSet() submits what was
 * entered; the same jt_finished() then gets the answer and tells the two cases apart by the stored
 * action. Results are filled in by a small state machine that a zero-interval timer drives, one
 * slice per turn of the event loop. Selected rows leave the dialog as signals, to add a contact or
 * to ask for user information.
 */
#include "searchdlg.h"

#include "accountenvironment.h"
#include "busywidget.h"
#include "client.h"
#include "form.h"
#include "iconwidget.h"
#include "jidutil.h"
#include "jt_xsearch.h"
#include "kivaccount.h"
#include "searchresult.h"
#include "serviceform.h"
#include "textformat.h"
#include "xdata.h"
#include "xdatawidget.h"
#include "xmlhelpers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// These match the order in makeLegacyRow() and in the header labels set by the constructor: nick
// 0, first name 1, last name 2, e-mail 3, JID 4.
const int legacyNickColumn = 0;
const int legacyJidColumn = 4;
// In pixels: a column with long values is cut to this width when the fill ends.
const int widestColumn = 300;

IconButton *iconButton(const QString &text, const QString &icon, const char *name, QWidget *parent)
{
    auto *button = new IconButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setKivIcon(icon);
    return button;
}

// Nicknames come from the directory: they are shown as text.
void tellAdded(QWidget *parent, const QString &text)
{
    // Plain text must be set explicitly, since a message box otherwise guesses the format and
    // could render a nickname as markup.
    QMessageBox box(QMessageBox::Information, SearchDlg::tr("Add User: Success"), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

class SearchDlg::Private {
public:
    // Tells jt_finished() which of the two requests has ended, as both use the same slot.
    enum Action { Fetching = 0, Searching = 1 };

    XMPP::Jid jid;
    QPointer<KivAccount> account;
    // Becomes null by itself when the task is destroyed, so deleting it again does no harm.
    QPointer<JT_XSearch> task;
    int action = Fetching;
    XMPP::Form form;
    QScopedPointer<ServiceForm> fields;
    // Holds the reported columns of the last data form answer. It gives the headers, the order of
    // the cells and the JID and nickname columns; legacy results do not use it.
    XMPP::XData resultForm;

    QLabel *instructions = nullptr;
    QWidget *container = nullptr;
    QGridLayout *grid = nullptr;
    QTreeWidget *results = nullptr;
    BusyWidget *busy = nullptr;
    IconButton *searchButton = nullptr;
    IconButton *stopButton = nullptr;
    IconButton *addButton = nullptr;
    IconButton *infoButton = nullptr;
    QPushButton *closeButton = nullptr;

    // The columns of the JID and the nickname; -1 for the JID when the results have none.
    int jidColumn() const
    {
        // The kind of form shown decides the layout. For a data form reporting "name", "jid" and
        // "email" this gives column 1.
        if (!fields->dataFormWidget())
            return legacyJidColumn;
        const QList<XMPP::XData::ReportField> &reported = resultForm.report();
        for (int i = 0; i < reported.size(); ++i) {
            if (reported.at(i).name == QLatin1String("jid"))
                return i;
        }
        return -1;
    }

    int nickColumn() const
    {
        if (!fields->dataFormWidget())
            return legacyNickColumn;
        // The first column with one of the three names wins, by position and not by preference:
        // with "title" in column 1 and "nick" in column 2 the result is 1. Without a match it
        // falls back to column 0, so unlike jidColumn() it never returns -1.
        const QList<XMPP::XData::ReportField> &reported = resultForm.report();
        for (int i = 0; i < reported.size(); ++i) {
            const QString &var = reported.at(i).name;
            if (var == QLatin1String("nickname") || var == QLatin1String("nick") || var == QLatin1String("title"))
                return i;
        }
        return 0;
    }

    void setRequestRunning(bool running)
    {
        // The form is locked during a search, so the fields on screen stay the ones that were
        // submitted.
        container->setEnabled(!running);
        searchButton->setEnabled(!running);
        stopButton->setEnabled(running);
    }

    // The rows of an answer are made and placed a slice at a time, so that a directory's
    // thousands of users do not freeze the window.
    enum FillStage { MakingRows, ReleasingAnswer, SortingRows, PlacingRows, SizingColumns };
    // Single shot with no delay: each slice restarts it while work is left, which lets input and
    // painting in between. Stopping it is enough to end a fill.
    QTimer fillTimer;
    // True from the start of a fill until its last slice or an interruption. The tree's updates
    // are switched off for the same span.
    bool filling = false;
    FillStage fillStage = MakingRows;
    int nextResult = 0;
    int nextColumn = 0;
    QList<XMPP::SearchResult> legacyResults;
    // Rows made but not yet in the tree. They belong to this list until PlacingRows hands them
    // over.
    QList<QTreeWidgetItem *> pendingRows;
    // Each pending row with the text it sorts by, read as the row is made: reading them all
    // at the sort would hold the window.
    std::vector<std::pair<QString, QTreeWidgetItem *>> pendingKeys;
    // The data form's next row to show; null once all are made.
    QDomElement nextRow;
    // The answer's element, taken apart a slice at a time once read: freeing a large
    // document at once would stall the window as long as reading it.
    QDomElement answerLeft;

    void startShowingResults(const JT_XSearch *task)
    {
        // Ends an earlier fill first, freeing its unplaced rows, so that rows of two answers
        // cannot mix.
        stopShowingResults();
        results->setUpdatesEnabled(false);
        // Sorting row by row while they are added costs a search per row.
        results->setSortingEnabled(false);
        nextRow = QDomElement();
        if (fields->dataFormWidget()) {
            // The task keeps the first data form of the answer without its rows, read once;
            // the rows are those after its last report header, as the form reader takes them.
            resultForm = task->hasXData() ? task->xdata() : XMPP::XData();
            // Null when the answer has no data form; the lookups below then yield null as well and
            // the fill ends with no rows.
            const QDomElement form = task->answerDataForm();
            QDomElement header = form.lastChildElement(QStringLiteral("reported"));
            nextRow = header.isNull() ? form.firstChildElement(QStringLiteral("item"))
                                      : header.nextSiblingElement(QStringLiteral("item"));
            // One header per reported field, in the order in which makeRow() writes the cells.
            QStringList headers;
            for (const XMPP::XData::ReportField &field : resultForm.report())
                headers.append(field.label);
            results->clear();
            // setHeaderLabels() adds columns but removes none, so the count is reset first.
            // Otherwise going from five columns to three would leave two old ones behind.
            results->setColumnCount(0);
            results->setHeaderLabels(headers);
        } else {
            legacyResults = task->results();
        }
        // A QDomElement refers to the shared document, so this is the same tree that nextRow
        // walks. It may be taken apart only after the last row has been read, which the order of
        // the stages ensures.
        answerLeft = XMPP::queryTag(task->answer());
        filling = true;
        fillStage = MakingRows;
        nextResult = 0;
        nextColumn = 0;
        fillTimer.start();
    }

    void stopShowingResults()
    {
        // May be called at any time, also when nothing is being filled: the lists are then empty
        // and the tree is left alone.
        fillTimer.stop();
        // Only rows the tree has not taken over are in here, so nothing is deleted twice.
        qDeleteAll(pendingRows);
        pendingRows.clear();
        pendingKeys.clear();
        legacyResults.clear();
        nextRow = QDomElement();
        answerLeft = QDomElement();
        // Updates are off only during a fill; without this an interrupted one would leave the tree
        // unpainted.
        if (filling)
            results->setUpdatesEnabled(true);
        filling = false;
    }

    QTreeWidgetItem *makeLegacyRow(int index) const
    {
        const XMPP::SearchResult &result = legacyResults.at(index);
        return new QTreeWidgetItem(
            QStringList { result.nick(), result.first(), result.last(), result.email(), result.jid().full() });
    }

    // A row of the data form: each field's first value, the last field of a name counting.
    QTreeWidgetItem *makeRow(const QDomElement &row) const
    {
        XMPP::XData::ReportItem item;
        for (QDomElement f = row.firstChildElement(QStringLiteral("field")); !f.isNull();
             f = f.nextSiblingElement(QStringLiteral("field")))
            item.insert(f.attribute(QStringLiteral("var")), f.firstChildElement(QStringLiteral("value")).text());
        const QList<XMPP::XData::ReportField> &reported = resultForm.report();
        // Cells follow the reported fields, not the order inside the row. With "jid" and "nick"
        // reported, a row that has only "nick" gets an empty first cell and its nickname still
        // lands in the second column.
        QStringList values;
        values.reserve(reported.size());
        for (const XMPP::XData::ReportField &field : reported)
            values.append(item.value(field.name));
        return new QTreeWidgetItem(values);
    }

    void addPending(QTreeWidgetItem *row)
    {
        // Both lists grow together, so they have the same length when SortingRows writes the order
        // of one into the other.
        pendingRows.append(row);
        pendingKeys.emplace_back(row->text(0), row);
    }

    // One slice of the work; true when the rows are all shown.
    bool fillStep()
    {
        // The budget of one slice in milliseconds. It is checked between batches, so a slice can
        // run over by the length of one batch; sorting and placing are done whole and do not look
        // at it.
        const int sliceMs = 20;
        QElapsedTimer slice;
        slice.start();
        switch (fillStage) {
        case MakingRows: {
            if (fields->dataFormWidget()) {
                while (!nextRow.isNull() && slice.elapsed() < sliceMs) {
                    // Rows are made in batches of 64, so that the clock is not read for every row.
                    for (int i = 0; i < 64 && !nextRow.isNull(); ++i) {
                        addPending(makeRow(nextRow));
                        nextRow = nextRow.nextSiblingElement(QStringLiteral("item"));
                    }
                }
                // Moving to the next stage still returns false, so that stage starts in a turn of
                // its own. An answer without rows passes straight through here.
                if (nextRow.isNull())
                    fillStage = ReleasingAnswer;
                return false;
            }
            const int total = int(legacyResults.size());
            pendingRows.reserve(total);
            while (nextResult < total && slice.elapsed() < sliceMs) {
                // The end is capped at the total. For 150 results the batches are 0 to 63, 64 to
                // 127 and 128 to 149.
                for (const int end = qMin(total, nextResult + 64); nextResult < end; ++nextResult)
                    addPending(makeLegacyRow(nextResult));
            }
            // Also true at once for an empty list, which still goes through the remaining stages
            // and so ends in resultsShown().
            if (nextResult == total)
                fillStage = ReleasingAnswer;
            return false;
        }
        case ReleasingAnswer:
            // Leaf by leaf from the end: a whole row list taken off at once frees all of it
            // in one turn.
            while (!answerLeft.isNull() && slice.elapsed() < sliceMs) {
                for (int i = 0; i < 256; ++i) {
                    QDomNode last = answerLeft.lastChild();
                    // Nothing is left below the query element: letting go of it ends this stage.
                    if (last.isNull()) {
                        answerLeft = QDomElement();
                        break;
                    }
                    // Goes down to the last leaf. In a row with one field, the value's text goes
                    // first, then the value, the field and the row, as each becomes a leaf once
                    // its children are gone.
                    while (last.hasChildNodes())
                        last = last.lastChild();
                    last.parentNode().removeChild(last);
                }
            }
            // If time ran out first, the stage stays the same and the next slice goes on from what
            // is left.
            if (answerLeft.isNull())
                fillStage = SortingRows;
            return false;
        case SortingRows: {
            // In the order the tree itself sorts by, so that switching sorting on finds it done.
            std::stable_sort(pendingKeys.begin(), pendingKeys.end(),
                [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
            // Writes the sorted order back to the rows: keys "b", "a", "c" for rows 0, 1, 2 give
            // the order 1, 0, 2. Rows with equal keys keep the order of the answer, since the sort
            // is stable.
            for (qsizetype i = 0; i < pendingRows.size(); ++i)
                pendingRows[i] = pendingKeys[size_t(i)].second;
            pendingKeys.clear();
            fillStage = PlacingRows;
            return false;
        }
        case PlacingRows:
            // The tree owns the rows from here on, so the list is cleared without deleting them.
            // If it kept them, a later stopShowingResults() would free rows that are on show.
            results->addTopLevelItems(pendingRows);
            pendingRows.clear();
            results->sortByColumn(0, Qt::AscendingOrder);
            results->setSortingEnabled(true);
            fillStage = SizingColumns;
            return false;
        case SizingColumns:
            // Sized with the sort indicator in place, so the first header is not cut.
            if (nextColumn < results->columnCount()) {
                // One column per turn, because measuring the contents of a column can take a
                // while.
                results->resizeColumnToContents(nextColumn);
                if (results->columnWidth(nextColumn) > widestColumn)
                    results->setColumnWidth(nextColumn, widestColumn);
                ++nextColumn;
            }
            // False asks for another turn for the next column. With no columns at all, as when a
            // data form reports no fields, the fill ends here right away.
            if (nextColumn < results->columnCount())
                return false;
            // Painting resumes only now, so the half-filled, unsized table is never drawn. True is
            // returned once per fill, and the timer's handler announces the results on it.
            results->setUpdatesEnabled(true);
            filling = false;
            return true;
        }
        return true;
    }
};

// Builds the window and asks for the form, but does not show itself: jt_finished() does that once
// a form has arrived. The account must not be null, as it is used without a check.
SearchDlg::SearchDlg(const XMPP::Jid &jid, KivAccount *account)
    : QDialog(nullptr,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint
            | Qt::WindowCloseButtonHint)
    , d(new Private)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Search"));
    setMinimumSize(640, 480);
    d->jid = jid;
    d->account = account;
    setWindowTitle(tr("Search: %1").arg(jid.full()));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(5, 5, 5, 5);
    outer->setSpacing(6);
    auto *panes = new QHBoxLayout;
    panes->setSpacing(6);
    outer->addLayout(panes, 1);

    auto *searchBox = new QGroupBox(tr("Search Fields"), this);
    searchBox->setObjectName(QStringLiteral("gb_search"));
    searchBox->setFixedWidth(280);
    auto *searchLayout = new QVBoxLayout(searchBox);
    searchLayout->setSpacing(6);
    d->instructions = new QLabel(tr("Instructions go here."), searchBox);
    d->instructions->setObjectName(QStringLiteral("lb_instructions"));
    d->instructions->setWordWrap(true);
    // The label renders markup, so text from outside has to be converted before it is set, as
    // doSearchGet() and jt_finished() do.
    d->instructions->setTextFormat(Qt::RichText);
    d->instructions->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    searchLayout->addWidget(d->instructions);
    auto *scrollArea = new QScrollArea(searchBox);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->container = new QWidget;
    d->container->setObjectName(QStringLiteral("gr_form"));
    d->grid = new QGridLayout(d->container);
    d->grid->setSpacing(0);
    // Short forms stay at the top of the pane instead of spreading over it.
    d->grid->setAlignment(Qt::AlignTop);
    d->fields.reset(new ServiceForm(d->grid));
    // Stays hidden until there is a form to fill in.
    d->container->hide();
    scrollArea->setWidget(d->container);
    searchLayout->addWidget(scrollArea, 1);
    auto *searchButtons = new QHBoxLayout;
    d->searchButton = iconButton(tr("&Search"), QStringLiteral("kiv/search"), "pb_search", searchBox);
    d->searchButton->setDefault(true);
    d->stopButton = iconButton(tr("&Stop"), QStringLiteral("kiv/stop"), "pb_stop", searchBox);
    searchButtons->addWidget(d->searchButton);
    searchButtons->addWidget(d->stopButton);
    searchLayout->addLayout(searchButtons);
    panes->addWidget(searchBox);

    auto *resultsLayout = new QVBoxLayout;
    resultsLayout->setSpacing(6);
    d->results = new QTreeWidget(this);
    d->results->setObjectName(QStringLiteral("lv_results"));
    d->results->setAlternatingRowColors(true);
    d->results->setSelectionMode(QAbstractItemView::ExtendedSelection);
    d->results->setSelectionBehavior(QAbstractItemView::SelectRows);
    d->results->setIndentation(0);
    d->results->setRootIsDecorated(false);
    d->results->setUniformRowHeights(true);
    d->results->setItemsExpandable(false);
    // Rows inserted while this is on are sorted in one by one, which is why a fill switches it off
    // and back on.
    d->results->setSortingEnabled(true);
    d->results->setAllColumnsShowFocus(true);
    d->results->setHeaderLabels(
        { tr("Nickname"), tr("First Name"), tr("Last Name"), tr("E-Mail Address"), tr("XMPP Address") });
    d->results->sortByColumn(0, Qt::AscendingOrder);
    resultsLayout->addWidget(d->results, 1);
    auto *resultButtons = new QHBoxLayout;
    d->addButton = iconButton(tr("&Add Contact"), QStringLiteral("kiv/addContact"), "pb_add", this);
    d->infoButton = iconButton(tr("User &Info"), QStringLiteral("kiv/vCard"), "pb_info", this);
    resultButtons->addWidget(d->addButton);
    resultButtons->addWidget(d->infoButton);
    resultButtons->addStretch(1);
    resultsLayout->addLayout(resultButtons);
    panes->addLayout(resultsLayout, 1);

    auto *line = new QFrame(this);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    outer->addWidget(line);
    auto *bottom = new QHBoxLayout;
    d->busy = new BusyWidget(this);
    d->busy->setObjectName(QStringLiteral("busy"));
    bottom->addWidget(d->busy);
    bottom->addStretch(1);
    d->closeButton = new QPushButton(tr("&Close"), this);
    d->closeButton->setObjectName(QStringLiteral("pb_close"));
    bottom->addWidget(d->closeButton);
    outer->addLayout(bottom);

    // Paired with untrackDialog() in the destructor.
    d->account->trackDialog(this, d->jid);
    // The dialog has no parent: it must not outlive its account.
    connect(account, &QObject::destroyed, this, &QObject::deleteLater);

    // Search becomes available with the form, Stop with a running search, and the other two with a
    // selection that has a JID column.
    d->searchButton->setEnabled(false);
    d->stopButton->setEnabled(false);
    d->addButton->setEnabled(false);
    d->infoButton->setEnabled(false);
    connect(d->searchButton, &QPushButton::clicked, this, &SearchDlg::doSearchSet);
    connect(d->stopButton, &QPushButton::clicked, this, &SearchDlg::doStop);
    connect(d->addButton, &QPushButton::clicked, this, &SearchDlg::doAdd);
    connect(d->infoButton, &QPushButton::clicked, this, &SearchDlg::doInfo);
    connect(d->closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(d->results, &QTreeWidget::itemSelectionChanged, this, &SearchDlg::selectionChanged);
    connect(d->results, &QTreeWidget::itemActivated, this, &SearchDlg::itemActivated);
    // The handler below restarts the timer itself, so a fill that has ended or been stopped leaves
    // no timer running.
    d->fillTimer.setSingleShot(true);
    d->fillTimer.setInterval(0);
    connect(&d->fillTimer, &QTimer::timeout, this, [this] {
        if (!d->fillStep()) {
            d->fillTimer.start();
            return;
        }
        // An empty answer gets a message only in the legacy case. It is worked out before the
        // signal, whose slots could change the tree.
        const bool none = !d->fields->dataFormWidget() && d->results->topLevelItemCount() == 0;
        d->legacyResults.clear();
        // Emitted ahead of the message box, which holds this call until the user closes it.
        emit resultsShown();
        if (none)
            QMessageBox::information(this, tr("Search Results"), tr("Search returned 0 results."), QMessageBox::Ok);
    });

    doSearchGet();
}

SearchDlg::~SearchDlg()
{
    // Unplaced rows have no other owner. This has to happen here, while the tree still exists,
    // because it may switch the tree's updates back on.
    d->stopShowingResults();
    // A request still under way must not outlive the dialog that waits for it.
    delete d->task;
    // Null when the dialog is going because its account was destroyed; there is nothing to untrack
    // then.
    if (d->account)
        d->account->untrackDialog(this);
}

XMPP::Jid SearchDlg::jid() const
{
    return d->jid;
}

QLabel *SearchDlg::instructionsLabel() const
{
    return d->instructions;
}

QWidget *SearchDlg::formContainer() const
{
    return d->container;
}

QTreeWidget *SearchDlg::results() const
{
    return d->results;
}

QPushButton *SearchDlg::searchButton() const
{
    return d->searchButton;
}

QPushButton *SearchDlg::stopButton() const
{
    return d->stopButton;
}

QPushButton *SearchDlg::addButton() const
{
    return d->addButton;
}

QPushButton *SearchDlg::infoButton() const
{
    return d->infoButton;
}

QPushButton *SearchDlg::closeButton() const
{
    return d->closeButton;
}

BusyWidget *SearchDlg::busyWidget() const
{
    return d->busy;
}

XDataWidget *SearchDlg::dataFormWidget() const
{
    return d->fields->dataFormWidget();
}

QList<QLineEdit *> SearchDlg::legacyEdits() const
{
    return d->fields->legacyEdits();
}

bool SearchDlg::isShowingResults() const
{
    // Covers the time from the arrival of an answer until its rows are all in place and sized,
    // when the busy indicator has already stopped.
    return d->filling;
}

QList<QPair<XMPP::Jid, QString>> SearchDlg::selectedResults() const
{
    QList<QPair<XMPP::Jid, QString>> selected;
    const int jidColumn = d->jidColumn();
    // Without a JID column the rows identify nobody, so the list stays empty and doAdd() and
    // doInfo() do nothing.
    if (jidColumn < 0)
        return selected;
    const int nickColumn = d->nickColumn();
    const QList<QTreeWidgetItem *> items = d->results->selectedItems();
    for (const QTreeWidgetItem *item : items)
        selected.append({ XMPP::Jid(item->text(jidColumn)), item->text(nickColumn) });
    return selected;
}

void SearchDlg::doSearchGet()
{
    // The JID is escaped because it goes into a rich text label.
    d->instructions->setText(tr("<qt>Fetching search form for %1 ...</qt>").arg(d->jid.full().toHtmlEscaped()));
    d->busy->start();
    d->action = Private::Fetching;
    delete d->task;
    d->task = new JT_XSearch(d->account->client()->rootTask());
    connect(d->task, &XMPP::Task::finished, this, &SearchDlg::jt_finished);
    d->task->get(d->jid);
    d->task->go(true);
}

void SearchDlg::doSearchSet()
{
    // The fields' Return key leads here as well as the button, so a running request has to be
    // ruled out here too.
    if (d->busy->isActive() || !d->account || !d->account->ensureConnected(this))
        return;
    d->task = new JT_XSearch(d->account->client()->rootTask());
    // A filled data form does not say where it goes, so the fetched form is passed along for the
    // directory's JID. A legacy form is sent as filled in.
    if (d->fields->dataFormWidget())
        d->task->submitDataForm(d->form, d->fields->filledDataForm());
    else
        d->task->set(d->fields->filledLegacyForm());
    // Has to come before the request: a fill still running would go on adding old rows to the
    // cleared tree.
    d->stopShowingResults();
    d->results->clear();
    d->addButton->setEnabled(false);
    d->infoButton->setEnabled(false);
    d->setRequestRunning(true);
    d->busy->start();
    d->action = Private::Searching;
    // Connected after the action is set and before go(), so the slot finds the right action
    // whenever the task ends.
    connect(d->task, &XMPP::Task::finished, this, &SearchDlg::jt_finished);
    d->task->go(true);
}

void SearchDlg::jt_finished()
{
    d->busy->stop();
    // The finished task is taken from sender(), so this slot cannot be called directly to any
    // effect beyond resetting the state.
    auto *task = qobject_cast<JT_XSearch *>(sender());
    // Forgets the task without deleting it: it is still emitting the signal that led here and is
    // read below.
    d->task = nullptr;
    // Only a search locks the form and enables Stop; fetching the form does not, so there is
    // nothing to undo for it.
    if (d->action == Private::Searching)
        d->setRequestRunning(false);
    if (!task)
        return;

    if (task->success() && d->action == Private::Fetching) {
        d->form = task->form();
        // A data form takes precedence over legacy fields when the answer has both.
        const QDomElement dataElement = task->answerDataForm();
        if (!dataElement.isNull()) {
            XMPP::XData data;
            data.fromXml(dataElement);
            // Instructions are the directory's text, converted because the label shows rich text.
            d->instructions->setText(TextFormat::plainToRich(data.instructions()));
            d->fields->showDataForm(data, d->account->client(), d->form.jid(),
                d->account->environment() ? d->account->environment()->networkAccessManager() : nullptr);
        } else {
            d->instructions->setText(TextFormat::plainToRich(d->form.instructions()));
            d->fields->showLegacyForm(d->form);
            // Makes Return in a legacy field start the search, as the Search button does.
            for (QLineEdit *edit : d->fields->legacyEdits())
                connect(edit, &QLineEdit::returnPressed, this, &SearchDlg::doSearchSet);
        }
        d->container->show();
        d->searchButton->setEnabled(true);
        show();
        QCoreApplication::processEvents();
        resize(sizeHint());
    } else if (task->success()) {
        // The slot returns at once; the rows appear over the following timer slices.
        d->startShowingResults(task);
    } else if (d->action == Private::Searching) {
        // A failed search leaves the dialog open, so the user can change the fields and try again.
        QMessageBox::critical(this, tr("Error"),
            tr("Error retrieving search results.\nReason: %1").arg(task->statusString()), QMessageBox::Ok);
    } else {
        // Without a form there is nothing to fill in, so the dialog closes after the message.
        QMessageBox::critical(this, tr("Error"),
            tr("Unable to retrieve search form.\nReason: %1").arg(task->statusString()), QMessageBox::Ok);
        close();
    }
}

void SearchDlg::doStop()
{
    // Covers requests only. While rows are being filled in, the busy indicator is off and this
    // returns without effect.
    if (!d->busy->isActive())
        return;
    // Abandons the request by deleting its task. The indicator and the controls that jt_finished()
    // would have reset are therefore reset here.
    delete d->task;
    d->task = nullptr;
    d->busy->stop();
    d->setRequestRunning(false);
}

void SearchDlg::selectionChanged()
{
    // Without a JID column a row names nobody to add or to ask about.
    const bool any = !d->results->selectedItems().isEmpty() && d->jidColumn() >= 0;
    d->addButton->setEnabled(any);
    d->infoButton->setEnabled(any);
}

void SearchDlg::itemActivated(QTreeWidgetItem *item, int column)
{
    // Activating a row acts on the whole selection, not just on that row, so with several rows
    // selected each of them is asked about.
    Q_UNUSED(item)
    Q_UNUSED(column)
    doInfo();
}

void SearchDlg::doInfo()
{
    // Taken as a copy before the signals go out, so a slot that changes the selection does not
    // disturb the loop.
    const QList<QPair<XMPP::Jid, QString>> selected = selectedResults();
    for (const auto &result : selected)
        emit aInfo(result.first);
}

void SearchDlg::doAdd()
{
    const QList<QPair<XMPP::Jid, QString>> selected = selectedResults();
    // One signal per selected user, but a single message afterwards: three rows emit add() three
    // times and then report 3 users added.
    for (const auto &result : selected)
        emit add(result.first, result.second, QStringList(), true);
    // One user is named, several are counted through %n, which lets a translation choose the
    // plural form. An empty selection gives no message.
    if (selected.size() == 1) {
        const auto &only = selected.first();
        tellAdded(this, tr("Added %1 to your roster.").arg(nickOrJid(only.second, only.first.full())));
    } else if (selected.size() > 1) {
        tellAdded(this, tr("Added %n users to your roster.", nullptr, int(selected.size())));
    }
}
