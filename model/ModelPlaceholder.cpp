// The game model library; its sources join this folder subsystem by subsystem.
