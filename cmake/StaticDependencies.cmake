# The foreign libraries under the units, as static archives.
#
# Each unit links them into itself (add_fmi_unit adds the C++ and GCC runtimes the same way),
# so that a packaged unit needs of the system only the C library, and keeps every symbol of
# them local, so that a host's own Expat, BLAS or C++ runtime neither binds to the unit's nor
# the unit's to the host's:
#
#   static_expat    Expat
#   static_lapack   the reference LAPACK and BLAS, with the two Fortran runtime entry points
#                   they call: serial (no thread), and the same code on every processor, so
#                   the same bits on every processor
#   static_f2c      the f2c runtime
#   SUNDIALS::nvecserial_static, from SUNDIALS's own package files
#
# Debian keeps the reference BLAS and LAPACK in blas/ and lapack/ below the library folder;
# libblas.a and liblapack.a beside them are whatever implementation the system's alternatives
# select, so the subfolders are searched first.

function(find_static_archive variable name)
  find_library(${variable} NAMES ${name} PATH_SUFFIXES ${ARGN})
  if(NOT ${variable})
    message(FATAL_ERROR "${name} not found (scripts/install-deps.sh installs it)")
  endif()
endfunction()

find_static_archive(EXPAT_ARCHIVE libexpat.a)
find_static_archive(F2C_ARCHIVE libf2c.a)
find_static_archive(REFERENCE_LAPACK_ARCHIVE liblapack.a lapack)
find_static_archive(REFERENCE_BLAS_ARCHIVE libblas.a blas)
find_package(SUNDIALS 6.4 REQUIRED CONFIG)

add_library(static_expat INTERFACE)
target_link_libraries(static_expat INTERFACE ${EXPAT_ARCHIVE})

add_library(static_f2c INTERFACE)
target_link_libraries(static_f2c INTERFACE ${F2C_ARCHIVE})

# Reference BLAS has an error handler of its own (xerbla.o), which needs the Fortran runtime's
# input and output: the one of fortran_runtime.c goes into every link as an object, so that the
# archive's is never taken.
add_library(fortran_runtime OBJECT ${CMAKE_CURRENT_LIST_DIR}/fortran_runtime.c)
add_library(static_lapack INTERFACE)
target_link_libraries(static_lapack INTERFACE
  $<TARGET_OBJECTS:fortran_runtime> ${REFERENCE_LAPACK_ARCHIVE} ${REFERENCE_BLAS_ARCHIVE})
# The object is built before whatever links static_lapack, directly or through a library.
add_dependencies(static_lapack fortran_runtime)
