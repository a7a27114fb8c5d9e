/*
 * Gives the interface's virtual destructor its single out-of-line definition.
 */
#include "textsearchable.h"

TextSearchable::~TextSearchable() = default;
