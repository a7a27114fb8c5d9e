#pragma once

class KivAccount;
class PopupManager;

// Shows the popups an account asks for (contacts coming and going, incoming events)
// through the manager, with the contact's entry, resource and queued event, and those of
// the messages its rooms receive out of sight: the highlighted ones, or every one where
// the options say so.
void routeAccountPopups(KivAccount *account, PopupManager *manager);
