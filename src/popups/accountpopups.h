#pragma once

class KivAccount;
class PopupManager;

// Shows the popups an account asks for (contacts coming and going, incoming events)
// through the manager, with the contact's entry, resource and queued event.
void routeAccountPopups(KivAccount *account, PopupManager *manager);
