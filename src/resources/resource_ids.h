/* Resource ids, shared by the Windows resource script and the C++ code. Plain defines, since
   the resource compiler reads this file too. */
#ifndef QB_RESOURCE_IDS_H
#define QB_RESOURCE_IDS_H

#define IDD_ABOUT 101
#define IDB_ABOUT 103
#define IDC_ABOUT_PICTURE 1001
#define IDC_ABOUT_VERSION 1002
#define IDC_ABOUT_WEBSITE 1003

#define IDR_PROPERTY_LIST 16000
#define IDR_TERMINOLOGY 16000

#define IDS_PATH_INVALID 16200
#define IDS_NO_PATHS 16201
#define IDS_NO_TARGET_PATH 16202
#define IDS_PROTECTED_TRANSPARENCY 16203

#endif
