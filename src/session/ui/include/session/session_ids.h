// Ids of the templates, controls and menu of the session module's
// windows and dialogs (the Sessionlist window's template is in
// sessionlist_window.h).
#pragma once

#include <cstdint>

// Templates.
inline constexpr uint16_t IDD_SESSION = 400;
inline constexpr uint16_t IDD_SELECT_NODE = 500;
inline constexpr uint16_t IDD_ENTER_FILENAMES = 600;

// The Sessionlist window (template and container in sessionlist_window.h):
// its popup menu (commands 200-204 and the scheduler's timer in
// session_list.h).
inline constexpr uint16_t kSessionlistMenu = 200;

// The Select Node dialog.
inline constexpr uint16_t kSelectNodeCount = 502;
inline constexpr uint16_t kSelectNodeList = 503;
inline constexpr uint16_t kSelectNodeWaiting = 504;
inline constexpr uint16_t kSelectNodeExpedite = 505;
inline constexpr uint16_t kSelectNodeHold = 506;
inline constexpr uint16_t kSelectNodeStatusGroup = 507;
inline constexpr uint16_t kSelectNodeSearch = 508;

// The Enter Filenames dialog.
inline constexpr uint16_t kEnterFilenamesField = 601;
