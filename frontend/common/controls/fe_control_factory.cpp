// The frontend's control classes, registered in this order by
// ControlFactory_Init: every class file has one registration function that
// adds its class ids (ControlFactory_Add), and this table is the only place
// that calls them.  No class registers itself from a static initialiser, so
// the order is this table's whatever the link order.
#include "frontend/common/controls/fe_accessor_watch.h"
#include "frontend/common/controls/fe_badges.h"
#include "frontend/common/controls/fe_buttons.h"
#include "frontend/common/controls/fe_car3d.h"
#include "frontend/common/controls/fe_carlogo.h"
#include "frontend/common/controls/fe_chronicle_controls.h"
#include "frontend/common/controls/fe_colorbox.h"
#include "frontend/common/controls/fe_combobox.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_controller_setup.h"
#include "frontend/common/controls/fe_deadzone_control.h"
#include "frontend/common/controls/fe_decor_controls.h"
#include "frontend/common/controls/fe_factory_controls.h"
#include "frontend/common/controls/fe_hud_preview.h"
#include "frontend/common/controls/fe_inputbox.h"
#include "frontend/common/controls/fe_movie_controls.h"
#include "frontend/common/controls/fe_panel.h"
#include "frontend/common/controls/fe_picture_controls.h"
#include "frontend/common/controls/fe_shaded_controls.h"
#include "frontend/common/controls/fe_sliders.h"
#include "frontend/common/controls/fe_trackcontrols.h"

namespace {

using Registration = void (*)();

constexpr Registration kClassFiles[] = {
    FEDecorControls_Register,
    FEAccessorWatch_Register,
    FEPictureControls_Register,
    FEComboBox_Register,
    FEColorSelectBox_Register,
    FEButtons_Register,
    FEPanels_Register,
    FEShadedControls_Register,
    FESliders_Register,
    FEControllerSetup_Register,
    FEDeadZoneControl_Register,
    FEHudPreview_Register,
    FEBadges_Register,
    FEInputBoxes_Register,
    FETrackControls_Register,
    FEMovieControls_Register,
    FECar3D_Register,
    FECarLogo_Register,
    FEFactoryControls_Register,
    FEChronicleControls_Register,
};

}  // namespace

void FEControlFactory_RegisterClasses() {
  for (Registration r : kClassFiles) r();
}
