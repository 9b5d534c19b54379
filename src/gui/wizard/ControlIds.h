#pragma once

#include <QString>

// The ids of the main window's controls. Each control carries its id as its
// object name, so that it can be found by id.
enum ControlId : int {
  IDC_NEXT = 1,
  IDC_DRIVE_LIST = 1001,
  IDC_CAPACITY = 1002,
  IDC_BYTES_PER_SECTOR = 1003,
  IDC_STATUS = 1004,
  IDC_DRIVE_TYPE = 1005,
  IDC_BACK = 1006,
  IDC_TYPE_LIST = 1007,
  IDC_DRIVE_GROUP = 1008,
  IDC_PROPERTIES_GROUP = 1009,
  IDC_STATUS_LABEL = 1010,
  IDC_TYPE_LABEL = 1011,
  IDC_CAPACITY_LABEL = 1012,
  IDC_BYTES_PER_SECTOR_LABEL = 1013,
  IDC_RESULTS_TREE = 1014,
  IDC_THUMBNAIL_LIST = 1015,
  IDC_SIZE_EDIT = 1016,
  IDC_PROGRESS = 1017,
  IDC_LIVE_UPDATE = 1020,
  IDC_RECOVER_ALL = 1021,
  IDC_RECOVER_SELECTED = 1022,
  IDC_SETTING = 1023,
  IDC_STOP = 1026,
  IDC_HOME_PAGE = 1029,
  IDC_INSTRUCTION = 1030,
  IDC_SELECT_DRIVE_LABEL = 1034,
  IDC_PROPERTIES_LABEL = 1035,
  IDC_SEARCH_STATUS = 1036,
  IDC_DRIVE_DEVICE = 1037,    // what the selected drive is: path, model or label, size
  IDC_DRIVE_NOTICE = 1038,    // which drives came and went
  IDC_SEARCHED_DRIVE = 1039,  // the drive the results are of
  IDC_SEARCH_PACE = 1040,     // how far a search is, how fast it goes, how long it has to go
  IDC_CHECK_LINE = 1041,      // which check the search will use, under the type list
  IDC_RIGHTS_BUTTON = 1042,   // starts the program again with the rights to read a drive
};

inline QString ControlName(int id) { return QString::number(id); }
