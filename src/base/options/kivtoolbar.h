#pragma once

class OptionsTree;
class ToolbarSettings;

// The part of the toolbar code that writes a toolbar's settings into an option tree.
class KivToolBar {
public:
    static void saveToolbarSettings(OptionsTree *options, const ToolbarSettings &toolbar);
};
