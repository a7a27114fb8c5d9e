#pragma once

class QString;

// Plays a sound file by name ("!beep" for the system beep; a relative name is looked up
// beside the program). Names starting with "-" are switched off.
void playSoundFile(const QString &name);
