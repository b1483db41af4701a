/*
 * Passes the class descriptions in one fixed list to RegisterClass, in the order written, so a
 * further settings class that form definitions are to name needs its own entry there.
 */
#include "persistence/persistenceclasses.h"

#include "persistence/inifilelink.h"
#include "persistence/inilinkdata.h"
#include "persistence/inilinkfile.h"
#include "persistence/restedit.h"
#include "persistence/restorer.h"
#include "platform/core/classinfo.h"

namespace chorvane {

void RegisterPersistenceClasses() {
  for (const TClassInfo* info : {
           &TIniFileLinkFile::StaticClass(),
           &TIniFileLinkData::StaticClass(),
           &TIniFileLink::StaticClass(),
           &TGenericRestorer::StaticClass(),
           &TFormRestorer::StaticClass(),
           &TEditRestorer::StaticClass(),
       })
    RegisterClass(*info);
}

}  // namespace chorvane
