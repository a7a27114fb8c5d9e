#pragma once

class QString;

// "Kivora: text", the caption of the program's windows and message boxes.
QString appCaption(const QString &text);
