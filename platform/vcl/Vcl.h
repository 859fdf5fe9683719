// The whole class-library layer for the program's window.
#pragma once

#include "Classes.h"
#include "ComCtrls.h"
#include "Controls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Graphics.h"
#include "IniFiles.h"
#include "StdCtrls.h"
#include "SysUtils.h"
