#include "sendbuttontemplates.h"

#include "kivoptions.h"
#include "sendbuttontemplateseditor.h"
#include "sendbuttontemplatesmenu.h"
#include "windowhelpers.h"

namespace {

QString chatStyleSheet()
{
    return KivOptions::instance()->getOption(QStringLiteral("options.ui.chat.css")).toString();
}

} // namespace

std::unique_ptr<TabbableTemplates> SendButtonTemplates::create()
{
    return std::make_unique<SendButtonTemplates>();
}

SendButtonTemplates::SendButtonTemplates()
    : templatesMenu(new SendButtonTemplatesMenu(nullptr))
{
    templatesMenu->setPasteAndSendAllowed(false);
    templatesMenu->setStyleSheet(chatStyleSheet());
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
        editor = new SendButtonTemplatesEditor(nullptr);
        editor->setStyleSheet(chatStyleSheet());
        QObject::connect(editor.data(), &QDialog::accepted, templatesMenu, &SendButtonTemplatesMenu::update);
        editor->show();
    } else {
        editor->show();
        bringWindowToFront(editor);
    }
}
