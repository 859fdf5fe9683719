/* Ids of the program's resources, shared by the .rc files and the code. */
#pragma once

/* Texts (string tables of every language). */
#define IDS_LANGUAGE_NAME 30000 /* names the table's language; chooses the font */
#define IDS_TITLE 30001
#define IDS_REFRESH_BUTTON 30101
#define IDS_SELECT_FILE_BUTTON 30102
#define IDS_START_BUTTON 30103
#define IDS_EXIT_BUTTON 30104
#define IDS_STATUS_RECONFIGURE 30201
#define IDS_STATUS_DOWNLOAD 30202
#define IDS_STATUS_MANIFEST 30203
#define IDS_CAPTION_NOTE 30204
#define IDS_CAPTION_ERROR 30205
#define IDS_NO_DEVICE 30206
#define IDS_INVALID_FILE 30207
#define IDS_UPGRADE_FAILED 30208
#define IDS_UPGRADE_FAILED_CODES 30209 /* three %s: result, operation, sub-operation */
#define IDS_NOT_MAKER_FILE 30210
#define IDS_UPGRADE_COMPLETE 30211
#define IDS_UPGRADE_RUNNING 30212
#define IDS_ALMOST_COMPLETE 30213
#define IDS_HINT_REFRESH 30221
#define IDS_HINT_SELECT_FILE 30222
#define IDS_HINT_START 30223
#define IDS_LABEL_FIRMWARE_FILE 30231
#define IDS_LABEL_PSR_FILE 30232
#define IDS_LABEL_DEVICE_ADDRESS 30233
#define IDS_LABEL_ELAPSED 30234
