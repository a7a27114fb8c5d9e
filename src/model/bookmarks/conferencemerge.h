#pragma once

#include "conferencebookmark.h"

#include <QtCore/QList>

// A list the user edited from an older copy, laid over the list the server holds now, room
// by room (resources not compared), so that a save keeps what other clients did meanwhile:
// - rows the user changed, added or imported win, in the user's order, and keep what other
//   clients stored with the server's copy of the room;
// - rows the user left as they were take the server's current copy, and go when the
//   server no longer has the room;
// - rooms the server gained since the older copy are appended in the server's order;
// - rooms the user removed stay removed.
QList<ConferenceBookmark> mergeConferences(const QList<ConferenceBookmark> &loaded,
    const QList<ConferenceBookmark> &edited, const QList<ConferenceBookmark> &current);
