#pragma once

class BusyGate;
class UserPrompts;
class Yield;
struct ScanData;
struct SettingsVariables;

// What every area of the main window works on besides its own widgets: the
// scan's tables, the working settings, the one gate long work passes, the
// prompts and the yield. The window owns them; each area holds this copy.
struct Session {
    ScanData& scan;
    SettingsVariables& settings;
    BusyGate& busy;
    UserPrompts& prompts;
    Yield& yield;
};
