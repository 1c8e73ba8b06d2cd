// The speech-model commands of the pages. Their rows are model_command_rows()
// (command_groups.h); the commands themselves are the model subsystem's, and
// the model records they reply with are described by their field tables.
#pragma once

#include "models/default_model.h"
#include "models/model_info.h"
#include "models/model_licenses.h"
