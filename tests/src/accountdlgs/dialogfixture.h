#pragma once

#include "kivcontactlist.h"
#include "modaldriver.h"

// A contact list with no program around it, as the account dialogs need it.
struct TestController {
    TestController()
        : list(new KivContactList(nullptr))
    {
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
