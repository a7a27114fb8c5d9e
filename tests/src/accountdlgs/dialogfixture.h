#pragma once

#include "kivcontactlist.h"
#include "modaldriver.h"
#include "proxyeditorwidgets.h"
#include "proxymanager.h"

// A contact list with no program around it, as the account dialogs need it, and the proxy
// editors the program hands the proxy manager.
struct TestController {
    TestController()
        : list(new KivContactList(nullptr))
    {
        ProxyEditorWidgets::install(ProxyManager::instance());
    }
    ~TestController() { delete list; }

    KivContactList *list;
};

// Answers every modal message box as it appears: the button whose text matches the
// next scripted answer (the default button when none is scripted), and remembers the
// texts it saw. Other modal windows go to the handler.
struct BoxAnswerer : KivoraTest::ModalDriver {
    BoxAnswerer() { answerBoxes = true; }
};
