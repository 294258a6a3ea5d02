/* Resource ids, shared by the Windows resource script and the C++ code. Plain defines, since
   the resource compiler reads this file too. */
#ifndef QB_RESOURCE_IDS_H
#define QB_RESOURCE_IDS_H

#define IDD_ABOUT 101
#define IDB_ABOUT 103
#define IDC_ABOUT_PICTURE 1001
#define IDC_ABOUT_VERSION 1002
#define IDC_ABOUT_WEBSITE 1003

/* The main dialog: one set of controls in three templates that differ in font and layout. */
#define IDD_MAIN_PS_SMALL 106 /* "Photoshop Small" */
#define IDD_MAIN_PLAIN 107    /* "MS Sans Serif", the left column packed tighter */
#define IDD_MAIN_ADOBE_SM 108 /* "AdobeSm" */

/* Slider thumb (mask, image) and the tab strip's artwork. */
#define IDB_THUMB_MASK 100
#define IDB_THUMB 101
#define IDB_TABS 200

/* Icons of the tool, map and join buttons, numbered as their buttons. */
#define IDI_MAP_TOOL 5
#define IDI_HAND_TOOL 6
#define IDI_ADD_MAP 7
#define IDI_DELETE_MAP 8
#define IDI_JOIN_ROUND 209
#define IDI_JOIN_BEVEL 210
#define IDI_JOIN_MITER 211

/* Cursors of the preview's tools. */
#define IDR_CURSOR_MOVE 3
#define IDR_CURSOR_RESIZE 4
#define IDR_CURSOR_ROTATE 5
#define IDR_CURSOR_HAND 6

/* Controls of the main dialog. */
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
#define IDC_LOAD 3
#define IDC_SAVE 4
#define IDC_MAP_TOOL 5
#define IDC_HAND_TOOL 6
#define IDC_ADD_MAP 7
#define IDC_DELETE_MAP 8
#define IDC_MATERIAL_SWATCH 10
#define IDC_AMBIENT_SWATCH 11
#define IDC_VIEW 30
#define IDC_MATERIAL_LINK 33
#define IDC_REFLECTION 34
#define IDC_TABS 35
#define IDC_SHOW_PATH 48
#define IDC_RENDER_MODE 52
#define IDC_SOFT_EDGES 53
#define IDC_SHOW_MAPPING 55
#define IDC_LIGHT_FIRST 60
#define IDC_OPACITY 130
#define IDC_SHININESS 132
#define IDC_STRENGTH 134
#define IDC_REFLECTIVITY 136
#define IDC_MAPS_LIST 150
#define IDC_JOIN_LABEL 200
#define IDC_MITER_LABEL 201
#define IDC_MITER_UNIT 202
#define IDC_CONTOUR_LABEL 203
#define IDC_DEPTH_LABEL 205
#define IDC_DEPTH_UNIT 206
#define IDC_SIZE_LABEL 207
#define IDC_SIZE_UNIT 208
#define IDC_JOIN_ROUND 209
#define IDC_JOIN_BEVEL 210
#define IDC_JOIN_MITER 211
#define IDC_MITER_LIMIT 212
#define IDC_CONTOUR 213
#define IDC_FLIP_HORIZONTAL 214
#define IDC_FLIP_VERTICAL 215
#define IDC_BEVEL_SIZE 216
#define IDC_BEVEL_DEPTH 218
#define IDC_BEVEL_FIRST 200
#define IDC_BEVEL_LAST 219
#define IDC_MAP_MAIN 300
#define IDC_MAP_INNER 301
#define IDC_MAP_OUTER 302
#define IDC_MAP_INVERT 303
#define IDC_MAP_IMAGE 304
#define IDC_MAP_MAPPING 305
#define IDC_MAP_AMOUNT 306
#define IDC_MAP_AMOUNT_LABEL 308
#define IDC_MAP_AMOUNT_UNIT 309
#define IDC_MAP_MAPPING_LABEL 310
#define IDC_MAP_APPLY_LABEL 311
#define IDC_MAP_ALPHA_LABEL 312
#define IDC_MAP_ALPHA_IMAGE 313
#define IDC_MAP_ALPHA_RGB 314
#define IDC_MAP_ALPHA_OPAQUE 315
#define IDC_MAP_ALPHA_AS_RGB 316
#define IDC_ZOOM_IN 401
#define IDC_ZOOM_OUT 402
#define IDC_ZOOM_LABEL 403
#define IDC_MAPS_GROUP 800
#define IDC_MATERIAL_GROUP 801
#define IDC_LIGHTS_GROUP 802
#define IDC_REFLECTION_GROUP 803

/* The 49 contour pictures, 32 x 32 monochrome: 500 + contour number. */
#define IDB_CONTOUR_FIRST 500

#define IDR_PROPERTY_LIST 16000
#define IDR_TERMINOLOGY 16000

#define IDS_PATH_INVALID 16200
#define IDS_NO_PATHS 16201
#define IDS_NO_TARGET_PATH 16202
#define IDS_PROTECTED_TRANSPARENCY 16203

#endif
