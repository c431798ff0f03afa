/* Control ids of ASKNEXTVOL, the next-volume question, shared by its
   resource script and its dialog procedure. */
#pragma once

#define IDC_NEXT_VOLUME_NAME 101   /* the volume's name, editable */
#define IDC_NEXT_VOLUME_BROWSE 102 /* opens the open-file dialog */
