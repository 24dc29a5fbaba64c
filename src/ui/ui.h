// The output layer, the one way text reaches the terminal. Other layers include this.
#pragma once

#include "ui/badges.h"     // status_badge, status_line, tick_line, transition_line, tracker_line
#include "ui/banner.h"     // banner, banner_art, banner_markup, banner_width
#include "ui/console.h"    // console, err_console, emit
#include "ui/json.h"       // set_json, data, log_line
#include "ui/messages.h"   // ok, warn, info, error, note, dim, header
#include "ui/output.h"     // init, renderer, set_compact, is_compact, is_json, human
#include "ui/questions.h"  // NeedsAnswer, can_ask, confirm, ask, report_*, one_line
#include "ui/spinner.h"    // Spinner
#include "ui/style.h"      // PALETTE, style, literal
#include "ui/table.h"      // print_table
