#include "templatesettings.h"

#include "optionstree.h"

namespace {

const QString templatesKey = QStringLiteral("options.ui.chat.templates");
const QString templatesOnlyPasteKey = QStringLiteral("options.ui.chat.only-paste-template");
const QString templatesNoPasteSendKey = QStringLiteral("options.ui.chat.disable-paste-send");
const QString templatesStyleSheetKey = QStringLiteral("options.ui.chat.css");

} // namespace

TemplateSettings::TemplateSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(
        options, { templatesKey, templatesOnlyPasteKey, templatesNoPasteSendKey, templatesStyleSheetKey }, parent)
{
}

QStringList TemplateSettings::templates() const
{
    return value(templatesKey, QStringList()).toStringList();
}

void TemplateSettings::setTemplates(const QStringList &templates)
{
    if (OptionsTree *tree = options())
        tree->setOption(templatesKey, templates);
}

bool TemplateSettings::onlyPastes() const
{
    return value(templatesOnlyPasteKey, false).toBool();
}

void TemplateSettings::setOnlyPastes(bool on)
{
    if (OptionsTree *tree = options())
        tree->setOption(templatesOnlyPasteKey, on);
}

bool TemplateSettings::pasteAndSendDisabled() const
{
    return value(templatesNoPasteSendKey, false).toBool();
}

QString TemplateSettings::styleSheet() const
{
    return value(templatesStyleSheetKey).toString();
}
