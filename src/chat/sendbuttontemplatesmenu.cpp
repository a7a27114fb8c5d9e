/*
 * Keeps the flag for pasting and sending at once; setting it calls update(), which does nothing
 * here.
 */
#include "sendbuttontemplatesmenu.h"

SendButtonTemplatesMenu::SendButtonTemplatesMenu(QWidget *parent)
    : QMenu(parent)
{
}

void SendButtonTemplatesMenu::setPasteAndSendAllowed(bool allowed)
{
    pasteAndSend = allowed;
    update();
}

bool SendButtonTemplatesMenu::pasteAndSendAllowed() const
{
    return pasteAndSend;
}

void SendButtonTemplatesMenu::update() { }
