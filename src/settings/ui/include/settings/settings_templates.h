// The dialog templates of the settings notebook (1000) and its pages.
#pragma once

namespace orba::settings {

// Registers the thirteen templates; called once at start-up before the
// notebook is first opened.
void RegisterSettingsTemplates();

}  // namespace orba::settings
