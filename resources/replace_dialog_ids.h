/* Control ids of REPLACEFILEDLG, the question whether an existing file is
   to be replaced, and of RENAMEDLG behind its Rename button, shared by
   their resource script and their dialog procedures (plain #defines, which
   the resource compiler understands). */
#pragma once

/* REPLACEFILEDLG */
#define IDC_REPLACE_NAME 101     /* the existing file's name */
#define IDC_REPLACE_OLD_ICON 102 /* the shell's icon of the existing file */
#define IDC_REPLACE_NEW_ICON 103 /* the same icon, beside the new file */
#define IDC_REPLACE_OLD_SIZE 104
#define IDC_REPLACE_NEW_SIZE 105
#define IDC_REPLACE_OLD_DATE 106
#define IDC_REPLACE_NEW_DATE 107
#define IDC_REPLACE_YES 108
#define IDC_REPLACE_NO 109
#define IDC_REPLACE_RENAME 110
#define IDC_REPLACE_YES_TO_ALL 111
#define IDC_REPLACE_NO_TO_ALL 112
#define IDC_REPLACE_CANCEL 113

/* RENAMEDLG */
#define IDC_RENAME_OLD 101 /* the name as it is, read-only */
#define IDC_RENAME_NEW 102 /* the new name the user types */
