#!/bin/sh
# Fails unless every library given exports exactly the 34 FMI 2.0 co-simulation functions.
expected="fmi2CancelStep fmi2DeSerializeFMUstate fmi2DoStep fmi2EnterInitializationMode
fmi2ExitInitializationMode fmi2FreeFMUstate fmi2FreeInstance fmi2GetBoolean
fmi2GetBooleanStatus fmi2GetDirectionalDerivative fmi2GetFMUstate fmi2GetInteger
fmi2GetIntegerStatus fmi2GetReal fmi2GetRealOutputDerivatives fmi2GetRealStatus
fmi2GetStatus fmi2GetString fmi2GetStringStatus fmi2GetTypesPlatform fmi2GetVersion
fmi2Instantiate fmi2Reset fmi2SerializeFMUstate fmi2SerializedFMUstateSize
fmi2SetBoolean fmi2SetDebugLogging fmi2SetFMUstate fmi2SetInteger fmi2SetReal
fmi2SetRealInputDerivatives fmi2SetString fmi2SetupExperiment fmi2Terminate"
want=$(printf '%s\n' $expected | sort)
status=0
for lib in "$@"; do
  got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[A-Za-z]$/ && $2 != "A" {print $3}' | sed 's/@.*//' | sort)
  if [ "$got" != "$want" ]; then
    echo "$lib: export set differs from the 34 FMI 2.0 co-simulation functions"
    printf '%s\n' "$want" > /tmp/want.$$; printf '%s\n' "$got" > /tmp/got.$$
    diff /tmp/want.$$ /tmp/got.$$; rm -f /tmp/want.$$ /tmp/got.$$
    status=1
  else
    echo "$lib: exports exactly the 34 FMI 2.0 co-simulation functions"
  fi
done
exit $status
