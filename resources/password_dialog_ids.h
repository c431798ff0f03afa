/* Control ids of GETPASSWORD1, the password question, shared by its
   resource script and its dialog procedure (plain #defines, which the
   resource compiler understands). */
#pragma once

#define IDC_PASSWORD_EDIT 101 /* the answer, a password field */
#define IDC_PASSWORD_NAME 102 /* the file or archive asked for */
