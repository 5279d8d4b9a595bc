// The page windows of the settings notebook: one dialog procedure per page
// kind.  Every page answers UM_PAGE_INIT (fill from the records; the four
// table pages get their profile descriptor in the first parameter) and
// UM_PAGE_STORE (read back into the records; the first parameter is 1 when
// the user closed the notebook and can answer boxes, 0 when it goes away
// with the application).  Commands that the page
// refuses beep.  Main thread only.
#pragma once

#include "platform/window.h"
#include "settings/profile_browser.h"

inline constexpr ULONG UM_PAGE_INIT = WM_USER + 1;
inline constexpr ULONG UM_PAGE_STORE = WM_USER + 2;

namespace orba::settings {

// The pages of the fixed records.
MRESULT MySystemPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT OthersPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2);
// Paths, Mail and Launch.
MRESULT PlainPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2);

// The profile browser: the COM port, ISDN port, Modem and ISDN pages.
MRESULT ProfilePageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2);
// The lists of the profile that the Modem or ISDN page shows.
MRESULT ResultsPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT QualifyPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2);

// The descriptor that UM_PAGE_INIT hands to the profile page `page` of
// dialog `dialogId`: its table in the store and the page's fill and store
// operations.
ProfileDescriptor DescriptorForPage(USHORT dialogId, HWND page);

// Another page of the notebook that `page` belongs to; 0 if there is none.
HWND NotebookSibling(HWND page, USHORT dialogId);
// The window that owns the notebook of `page` (boxes are shown over it).
HWND NotebookOwner(HWND page);

// Shared by the page procedures: commands other than a page's own (Enter,
// Escape) are ignored, Help shows the page's panel.
MRESULT PageDefault(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace orba::settings
