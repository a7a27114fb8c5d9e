#pragma once

#include "jid.h"

class EventDlg;
class KivAccount;

// A reading window for the events of jid, connected to the account that answers them.
EventDlg *createEventDlg(KivAccount *account, const XMPP::Jid &jid);
// Shows the next queued event of the window's contact and the count of those left.
void showNextEvent(EventDlg *dialog, KivAccount *account, const XMPP::Jid &jid);
