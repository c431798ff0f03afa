/* Resource ids of the Windows module's icon, bitmap, dialog templates and
   controls, shared by the resource scripts and the front end (plain
   #defines, which the resource compiler understands). */
#pragma once

#define ICON_APP 100
#define BITMAP_SIDE 101

/* STARTDLG */
#define IDC_START_DESTINATION 101
#define IDC_START_BROWSE 102
#define IDC_START_INFO 103
#define IDC_START_PROGRESS 104
#define IDC_START_BITMAP 105

/* LICENSEDLG */
#define IDC_LICENSE_TEXT 101
#define IDC_LICENSE_BITMAP 102
