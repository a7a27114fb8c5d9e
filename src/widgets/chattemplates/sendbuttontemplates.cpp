#include "sendbuttontemplates.h"

#include "kivoptions.h"
#include "sendbuttontemplateseditor.h"
#include "sendbuttontemplatesmenu.h"
#include "templatesettings.h"
#include "windowhelpers.h"

std::unique_ptr<TabbableTemplates> SendButtonTemplates::create()
{
    return std::make_unique<SendButtonTemplates>();
}

SendButtonTemplates::SendButtonTemplates()
    : settings(std::make_unique<TemplateSettings>(KivOptions::instance()))
    , templatesMenu(new SendButtonTemplatesMenu(nullptr, settings.get()))
{
    templatesMenu->setPasteAndSendAllowed(false);
    templatesMenu->setStyleSheet(settings->styleSheet());
}

SendButtonTemplates::~SendButtonTemplates()
{
    delete templatesMenu;
    delete editor.data();
}

SendButtonTemplatesMenu *SendButtonTemplates::menu() const
{
    return templatesMenu;
}

void SendButtonTemplates::showEditor()
{
    if (!editor) {
        editor = new SendButtonTemplatesEditor(nullptr, settings.get());
        editor->setStyleSheet(settings->styleSheet());
        QObject::connect(editor.data(), &QDialog::accepted, templatesMenu, &SendButtonTemplatesMenu::update);
        editor->show();
    } else {
        editor->show();
        bringWindowToFront(editor);
    }
}
