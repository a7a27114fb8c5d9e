/*
 * Edits a room's subject in several languages, with one tab for each. The page of a tab is a text
 * editor that carries its language id as a property, and topics() rebuilds the map from these
 * pages, so the tabs themselves are the only store. The add button opens a second, non-modal
 * dialog whose choice of language, script and country becomes a new tab on acceptance. The fields
 * for that dialog's widgets are set when it opens and may be used only while it exists.
 */
#include "groupchattopicdlg.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "shortcutmanager.h"

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <map>

namespace {

// The property is written in addLanguageTab and read in topics() and addLanguageAccepted(), which
// find the id only under this same name.
const char langIdProperty[] = "langId";
// Compared with QString::size(), so it counts UTF-16 units; a text of exactly 4000 still wraps at
// words.
constexpr int longTopicLength = 4000;

// Leaves out the C locale, which stands for no human language.
QList<QLocale> localesOf(QLocale::Language language)
{
    QList<QLocale> found;
    for (const QLocale &locale : QLocale::matchingLocales(language, QLocale::AnyScript, QLocale::AnyTerritory)) {
        if (locale.language() != QLocale::C)
            found.append(locale);
    }
    return found;
}

} // namespace

class GroupchatTopicDlg::Private {
public:
    QTabWidget *twLang = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QToolButton *addButton = nullptr;
    // Clears itself when the closed dialog is deleted, which is how openAddLanguage knows that it
    // may create another. The combo boxes and labels below are plain pointers into that dialog and
    // don't clear.
    QPointer<QDialog> addLangDlg;
    QComboBox *cmbLang = nullptr;
    QComboBox *cmbScript = nullptr;
    QComboBox *cmbCountry = nullptr;
    QLabel *lblScript = nullptr;
    QLabel *lblCountry = nullptr;
};

GroupchatTopicDlg::GroupchatTopicDlg(QWidget *parent)
    : QDialog(parent)
    , d(new Private)
{
    setObjectName(QStringLiteral("GroupchatTopicDlg"));
    resize(640, 480);
    setWindowTitle(tr("Set Groupchat Topic"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    d->twLang = new QTabWidget(this);
    d->twLang->setObjectName(QStringLiteral("twLang"));
    d->twLang->setTabsClosable(true);
    layout->addWidget(d->twLang);
    d->buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    d->buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(d->buttonBox);
    connect(d->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(d->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Where plain Enter sends a chat line, it has to stay a new line in the subject.
    QKeySequence send = ShortcutManager::instance()->shortcut(QStringLiteral("chat.send"));
    // Return and the keypad's Enter are separate keys in Qt, so both are tested. Any other
    // shortcut for sending is used for OK as it stands.
    if (send == QKeySequence(Qt::Key_Enter) || send == QKeySequence(Qt::Key_Return))
        send = QKeySequence(Qt::CTRL | Qt::Key_Return);
    d->buttonBox->button(QDialogButtonBox::Ok)->setShortcut(send);

    d->addButton = new QToolButton(this);
    d->addButton->setObjectName(QStringLiteral("addLanguage"));
    d->addButton->setIcon(IconsetFactory::icon(QStringLiteral("kiv/add")).icon());
    d->addButton->setText(QStringLiteral("+"));
    d->addButton->setToolTip(tr("Add Language"));
    d->twLang->setCornerWidget(d->addButton, Qt::TopRightCorner);
    connect(d->addButton, &QToolButton::clicked, this, &GroupchatTopicDlg::openAddLanguage);
    connect(d->twLang, &QTabWidget::tabCloseRequested, this, [this](int index) {
        // The page has to be fetched before the removal, after which the index belongs to another
        // tab or to none. removeTab only detaches the page, so it is deleted separately, once
        // control is back in the event loop.
        QWidget *page = d->twLang->widget(index);
        d->twLang->removeTab(index);
        page->deleteLater();
    });
}

GroupchatTopicDlg::~GroupchatTopicDlg()
{
    // Frees only the struct; the widgets it points to are children of the dialog and go with it.
    delete d;
}

// Adds its tabs after those already present. An empty map still gives one empty tab, with the
// default id, so there is something to type in.
void GroupchatTopicDlg::setTopics(const QMap<LanguageManager::LangId, QString> &topics)
{
    if (topics.isEmpty())
        addLanguageTab(LanguageManager::LangId(), QString());
    for (auto it = topics.cbegin(); it != topics.cend(); ++it)
        addLanguageTab(it.key(), it.value());
}

// A tab left empty is returned with an empty text, while a closed one is missing from the map. Two
// tabs with the same id would collapse into the later one, which addLanguageAccepted prevents.
QMap<LanguageManager::LangId, QString> GroupchatTopicDlg::topics() const
{
    QMap<LanguageManager::LangId, QString> result;
    for (int i = 0; i < d->twLang->count(); ++i) {
        auto *edit = qobject_cast<QPlainTextEdit *>(d->twLang->widget(i));
        if (edit)
            result.insert(edit->property(langIdProperty).value<LanguageManager::LangId>(), edit->toPlainText());
    }
    return result;
}

void GroupchatTopicDlg::addLanguageTab(const LanguageManager::LangId &id, const QString &text)
{
    auto *edit = new QPlainTextEdit(text, d->twLang);
    QFont font;
    // With no font set, or an unreadable one, the editor keeps the font it has.
    if (font.fromString(
            KivOptions::instance()->getOption(QStringLiteral("options.ui.look.font.chat"), QString()).toString()))
        edit->setFont(font);
    // Wrapping at word ends searches for them, which a subject of one huge word makes
    // take minutes; breaking anywhere does not.
    if (text.size() > longTopicLength)
        edit->setWordWrapMode(QTextOption::WrapAnywhere);
    // The id belongs to the page and not to a tab index, so it stays right when other tabs are
    // closed.
    edit->setProperty(langIdProperty, QVariant::fromValue(id));
    d->twLang->addTab(edit, LanguageManager::languageName(id));
}

// Null while no such dialog exists. The pointer shouldn't be kept, since closing the dialog
// deletes it.
QDialog *GroupchatTopicDlg::addLanguageDialog() const
{
    return d->addLangDlg;
}

QTabWidget *GroupchatTopicDlg::tabs() const
{
    return d->twLang;
}

void GroupchatTopicDlg::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Qt sends this event when a translator is installed or removed; the title was translated once
    // and has to be set again.
    if (event->type() == QEvent::LanguageChange)
        setWindowTitle(tr("Set Groupchat Topic"));
}

void GroupchatTopicDlg::openAddLanguage()
{
    // Only one such dialog exists at a time; asking again brings the open one to the front.
    if (d->addLangDlg) {
        d->addLangDlg->activateWindow();
        d->addLangDlg->setFocus();
        return;
    }
    auto *dialog = new QDialog(this);
    d->addLangDlg = dialog;
    dialog->setObjectName(QStringLiteral("GroupChatTopicAddLangDlg"));
    dialog->setWindowTitle(tr("Add Language"));
    dialog->setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/logo_128")).icon());
    // The deletion waits for the event loop, so addLanguageAccepted can still read the combo boxes
    // when OK closes the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(400, 240);
    auto *layout = new QVBoxLayout(dialog);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout"));
    layout->addLayout(form);
    auto *lblLang = new QLabel(tr("Language"), dialog);
    lblLang->setObjectName(QStringLiteral("lblLang"));
    d->cmbLang = new QComboBox(dialog);
    d->cmbLang->setObjectName(QStringLiteral("cmbLang"));
    form->addRow(lblLang, d->cmbLang);
    d->lblScript = new QLabel(tr("Script"), dialog);
    d->lblScript->setObjectName(QStringLiteral("lblScript"));
    d->cmbScript = new QComboBox(dialog);
    d->cmbScript->setObjectName(QStringLiteral("cmbScript"));
    form->addRow(d->lblScript, d->cmbScript);
    d->lblCountry = new QLabel(tr("Country"), dialog);
    d->lblCountry->setObjectName(QStringLiteral("lblCountry"));
    d->cmbCountry = new QComboBox(dialog);
    d->cmbCountry->setObjectName(QStringLiteral("cmbCountry"));
    form->addRow(d->lblCountry, d->cmbCountry);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    // 0 is Qt's value for any language, script or territory, so an "Any" entry leaves its part of
    // the id at 0.
    d->cmbLang->addItem(tr("Any Language"), 0);
    // The locales list a language once for each of its territories and scripts. The map keeps one
    // entry per name and sorts by the English name, whatever name is then displayed.
    std::map<QString, int> languages;
    const QList<QLocale> all
        = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (const QLocale &locale : all) {
        if (locale.language() != QLocale::C)
            languages.emplace(QLocale::languageToString(locale.language()), int(locale.language()));
    }
    for (const auto &[englishName, code] : languages) {
        LanguageManager::LangId id;
        id.language = quint16(code);
        d->cmbLang->addItem(LanguageManager::languageName(id), code);
    }
    // Called by hand for the first fill, because the signal is connected only afterwards; the
    // items added above therefore don't trigger it.
    fillScriptsAndCountries();
    connect(d->cmbLang, &QComboBox::currentIndexChanged, this, &GroupchatTopicDlg::fillScriptsAndCountries);
    connect(dialog, &QDialog::accepted, this, &GroupchatTopicDlg::addLanguageAccepted);

    dialog->adjustSize();
    // Lines up the right edges of dialog and button, just below the button. With a button 24 wide
    // and a dialog of 300, the dialog starts 276 to the left of the button, which needs the width
    // settled by adjustSize.
    dialog->move(d->addButton->mapToGlobal(QPoint(d->addButton->width() - dialog->width(), d->addButton->height())));
    dialog->show();
}

void GroupchatTopicDlg::fillScriptsAndCountries()
{
    // Emptying both boxes drops choices made for the previous language. The "Any" entries come
    // first and so become the current ones.
    d->cmbScript->clear();
    d->cmbCountry->clear();
    d->cmbCountry->addItem(tr("Any Country"), 0);
    d->cmbScript->addItem(tr("Any Script"), 0);
    const int language = d->cmbLang->currentData().toInt();
    if (language == 0)
        return;
    std::map<QString, int> scripts;
    std::map<QString, int> territories;
    // Several locales share a script or a territory; the maps reduce them to one entry each,
    // sorted by English name.
    for (const QLocale &locale : localesOf(QLocale::Language(language))) {
        scripts.emplace(QLocale::scriptToString(locale.script()), int(locale.script()));
        territories.emplace(QLocale::territoryToString(locale.territory()), int(locale.territory()));
    }
    // A language with a single script leaves nothing to choose, so the box is hidden and stays at
    // "Any Script", which gives 0 in the id. Countries are handled alike below.
    const bool manyScripts = scripts.size() > 1;
    d->cmbScript->setVisible(manyScripts);
    d->lblScript->setVisible(manyScripts);
    if (manyScripts) {
        for (const auto &[name, code] : scripts)
            d->cmbScript->addItem(name, code);
    }
    const bool manyTerritories = territories.size() > 1;
    d->cmbCountry->setVisible(manyTerritories);
    d->lblCountry->setVisible(manyTerritories);
    if (manyTerritories) {
        for (const auto &[name, code] : territories) {
            LanguageManager::LangId id;
            // The name is looked up with the language set as well, not by the territory alone.
            id.language = quint16(language);
            id.territory = quint16(code);
            d->cmbCountry->addItem(LanguageManager::territoryName(id), code);
        }
    }
}

void GroupchatTopicDlg::addLanguageAccepted()
{
    LanguageManager::LangId id;
    id.language = quint16(d->cmbLang->currentData().toInt());
    id.territory = quint16(d->cmbCountry->currentData().toInt());
    id.script = quint8(d->cmbScript->currentData().toInt());
    // An id that already has a tab brings that tab forward, with its text untouched. All three
    // parts have to match, so the same language with another country gets a tab of its own.
    for (int i = 0; i < d->twLang->count(); ++i) {
        if (d->twLang->widget(i)->property(langIdProperty).value<LanguageManager::LangId>() == id) {
            d->twLang->setCurrentIndex(i);
            return;
        }
    }
    addLanguageTab(id, QString());
    // New tabs are appended, so the last index is the one just added.
    d->twLang->setCurrentIndex(d->twLang->count() - 1);
}
