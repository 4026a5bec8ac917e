#ifndef PIPKIN_PARENTAL_SETTINGS_DIALOG_SERVICES_H_
#define PIPKIN_PARENTAL_SETTINGS_DIALOG_SERVICES_H_

#include <functional>

#include "addresscontrol/address_control.h"
#include "parental/general_tab.h"
#include "storage/app_directory.h"
#include "storage/family_store.h"
#include "storage/settings_store.h"
#include "surflog/activity_journal.h"
#include "surflog/lost_records.h"
#include "surflog/surf_log_undo_text.h"
#include "timecontrol/clock.h"
#include "timecontrol/time_control.h"
#include "ui/colors.h"
#include "ui/message_boxes.h"

namespace pipkin {

// What the settings dialog changes, handed in by the window that owns it:
// the dialog and the window share the controls, and the dialog reaches the
// footer only through `set_footer_color`.
struct SettingsDialogServices {
  AppDirectory app_directory;
  // The family's files that the pages show and save.
  FamilyStore& family_files;
  SettingsStore& settings;
  MessageBoxes& message_boxes;
  AddressControl& address_control;
  TimeControl& time_control;
  // Sets the footer colour; false when it could not be stored for the
  // runs to come.
  std::function<bool(Color)> set_footer_color;
  // What the Surf Log tab's Clear put aside: the run's, not the dialog's.
  SurfLogUndoText& surf_log_undo_text;
  // The surf log's records that could not be written, told at each opening.
  LostRecords& lost_records;
  // Today and the half-hour of now, which the Time tab marks.
  const Clock& clock;
  // Hears the parent's switches; its trouble shows in the dialog's line.
  ActivityJournal& journal;
  // The grants the General tab lists and ends.
  GeneralTab::Grants grants = {};
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_SETTINGS_DIALOG_SERVICES_H_
