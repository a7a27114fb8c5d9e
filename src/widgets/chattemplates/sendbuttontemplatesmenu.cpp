#include "sendbuttontemplatesmenu.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "templatesettings.h"
#include "windowhelpers.h"

namespace {

const char disablePasteSendOption[] = "options.ui.chat.disable-paste-send";
const char styleSheetOption[] = "options.ui.chat.css";

// A label that shows the text as it is: cut when long, no mnemonic.
QString menuLabel(const QString &text)
{
    QString label = text.length() > 30 ? text.left(30) + QStringLiteral("...") : text;
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return label;
}

} // namespace

SendButtonTemplatesMenu::SendButtonTemplatesMenu(QWidget *parent, TemplateSettings *settings)
    : QMenu(parent)
    , ownSettings(settings ? nullptr : std::make_unique<TemplateSettings>(KivOptions::instance()))
    , settings(settings ? settings : ownSettings.get())
{
    setSeparatorsCollapsible(true);
    connect(this->settings, &OptionSettings::changed, this, &SendButtonTemplatesMenu::optionChanged);
    update();
}

SendButtonTemplatesMenu::~SendButtonTemplatesMenu() = default;

void SendButtonTemplatesMenu::setPasteAndSendAllowed(bool allowed)
{
    if (allowed == pasteAndSend)
        return;
    pasteAndSend = allowed;
    updatePasteAndSendVisibility();
}

bool SendButtonTemplatesMenu::pasteAndSendAllowed() const
{
    return pasteAndSend;
}

QStringList SendButtonTemplatesMenu::splitTemplate(const QString &stored)
{
    QStringList components;
    int start = 0;
    int backslashes = 0;
    for (int i = 0; i < stored.length(); ++i) {
        const QChar c = stored.at(i);
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('/') && backslashes % 2 == 0) {
            const QString folder = stored.mid(start, i - start).trimmed();
            if (!folder.isEmpty())
                components.append(folder);
            start = i + 1;
        }
        backslashes = 0;
    }
    const QString last = stored.mid(start);
    if (!last.isEmpty())
        components.append(last);
    return components;
}

QString SendButtonTemplatesMenu::unescapeTemplate(const QString &component)
{
    QString text = component;
    text.replace(QStringLiteral("\\/"), QStringLiteral("/"));
    text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return text;
}

QString SendButtonTemplatesMenu::escapeTemplate(const QString &text)
{
    QString component = text;
    component.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    component.replace(QStringLiteral("/"), QStringLiteral("\\/"));
    return component;
}

QString SendButtonTemplatesMenu::folderKey(const QStringList &components, int depth)
{
    return components.mid(0, depth).join(QLatin1Char('/'));
}

QString SendButtonTemplatesMenu::separatorComponent()
{
    return QStringLiteral("\\-");
}

void SendButtonTemplatesMenu::update()
{
    clearMenu(this);
    pasteAndSendAction = addAction(IconsetFactory::icon(QStringLiteral("kiv/action_paste_and_send")).icon(),
        tr("Paste and &Send"), this, &SendButtonTemplatesMenu::doPasteAndSend);
    updatePasteAndSendVisibility();
    addSeparator();
    addAction(IconsetFactory::icon(QStringLiteral("kiv/action_templates_edit")).icon(), tr("&Edit Templates"), this,
        &SendButtonTemplatesMenu::doEditTemplates);
    onlyPasteAction = addAction(tr("Only &Paste"), this, &SendButtonTemplatesMenu::clickOnlyPaste);
    onlyPasteAction->setCheckable(true);
    onlyPasteAction->setChecked(settings->onlyPastes());
    addSeparator();

    // Folders exist only through their leaves; the first leaf of a folder places it.
    QHash<QString, QMenu *> folders;
    const QStringList stored = settings->templates();
    for (const QString &entry : stored) {
        const QStringList components = splitTemplate(entry);
        if (components.isEmpty())
            continue;
        QMenu *menu = this;
        const int built = deepestBuiltFolder(folders, components, &menu);
        for (int i = built; i < components.size() - 1; ++i) {
            QMenu *folder = menu->addMenu(menuLabel(unescapeTemplate(components.at(i))));
            folders.insert(folderKey(components, i + 1), folder);
            menu = folder;
        }
        const QString last = components.constLast();
        if (last == separatorComponent()) {
            menu->addSeparator();
            continue;
        }
        const QString text = unescapeTemplate(last);
        menu->addAction(menuLabel(text), this, [this, text] { emit doTemplateText(text); });
    }
}

void SendButtonTemplatesMenu::clickOnlyPaste()
{
    settings->setOnlyPastes(!settings->onlyPastes());
}

void SendButtonTemplatesMenu::optionChanged(const QString &name)
{
    if (name == QLatin1String(disablePasteSendOption))
        updatePasteAndSendVisibility();
    else if (name == QLatin1String(styleSheetOption))
        setStyleSheet(settings->styleSheet());
}

void SendButtonTemplatesMenu::updatePasteAndSendVisibility()
{
    if (pasteAndSendAction)
        pasteAndSendAction->setVisible(pasteAndSend && !settings->pasteAndSendDisabled());
}
