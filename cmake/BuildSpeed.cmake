# What keeps a clean build short: one precompiled header of the Qt and standard headers,
# compiled once and reused by every library and program, and unity builds (a folder's sources
# compiled a few at a time as one). tb_build_speed() is called for each library and program.

option(TILLERBY_PRECOMPILED_HEADERS "Compile the Qt and standard headers once for every target" ON)
option(TILLERBY_UNITY_BUILD "Compile each library's and test program's sources in batches" ON)
set(TILLERBY_UNITY_BATCH_SIZE 16 CACHE STRING "Sources compiled together in one unity batch")

# ccache and precompiled headers: ccache cannot see which macros a precompiled header depends
# on nor whether it uses __TIME__, and the header is written just before the sources that use
# it, so without this sloppiness every compile with it would bypass the cache.
set(TB_CCACHE_SLOPPINESS pch_defines,time_macros,include_file_mtime,include_file_ctime)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND TILLERBY_PRECOMPILED_HEADERS)
  find_program(TB_ENV_PROGRAM env REQUIRED)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TB_ENV_PROGRAM} CCACHE_SLOPPINESS=${TB_CCACHE_SLOPPINESS} ${CCACHE_PROGRAM})
elseif(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Sources compiled on their own: a namespace (services/StyledText.h) and a type
# (ui/fieldeditor/LineDetails.h) share the name StyledText; the test sources each define gtest's
# PrintTo for QString or file-local fixtures of the same name as another test of their folder;
# the SQL and preferences sources open their local namespace for the whole file; Hunspell's
# header defines macros of common names (FLAG, SETSIZE, TIMELIMIT).
set(TB_UNITY_ALONE
  src/platform/SpellChecker.cpp
  src/ui/undo/UndoData.cpp
  src/scripts/SQLFolder.cpp
  src/scripts/ScriptFiles.cpp
  src/windows/application/PreferencesEditWindow.cpp
  src/windows/scripting/SQLDBDetailsWindow.cpp
  src/windows/scripting/SQLWindow.cpp
  tests/services/StringHandlerHeadingTest.cpp
  tests/services/StringHandlerTextTest.cpp
  tests/ui/dialogs/QuerySelectionWindowTest.cpp
  tests/ui/base/UpdateNotifierTest.cpp
  tests/ui/base/WindowStateTest.cpp
  tests/windows/scripting/ScriptWindowTest.cpp
  tests/ui/base/ValueStaticTextTest.cpp
  tests/ui/undo/UndoControllerTest.cpp
  tests/ui/fieldeditor/FieldEditorSelectionTest.cpp)

# lld links the test programs, each holding every library with its debug information, in a
# fraction of the default linker's time; scripts/install-deps installs it on Debian.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TB_HAVE_LLD)
if(TB_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

set(TB_UNITY_WARNINGS $<$<AND:$<BOOL:${TILLERBY_UNITY_BUILD}>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)

# tb_build_speed(<target> [TEST]) for each library and program. The precompiled header is
# compiled once, by tb_pch; every other target reuses that file, which needs the same compile
# options and Qt definitions, so tb_pch links what they all link.
function(tb_build_speed target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "TEST" "" "")
  if(TILLERBY_PRECOMPILED_HEADERS)
    if(NOT TARGET tb_pch)
      # Written only when it changes: a new time stamp at each configure would compile the
      # header again.
      file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/tb_pch.cpp CONTENT "// Owns the precompiled header.\n")
      add_library(tb_pch OBJECT ${CMAKE_BINARY_DIR}/generated/tb_pch.cpp)
      set_target_properties(tb_pch PROPERTIES AUTOMOC OFF)
      target_link_libraries(tb_pch PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::PrintSupport)
      target_compile_options(tb_pch PRIVATE ${TB_UNITY_WARNINGS})
      target_precompile_headers(tb_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/Precompiled.h)
    endif()
    target_precompile_headers(${target} REUSE_FROM tb_pch)
    if(arg_TEST)
      # A test program's moc source is empty: loading the header would cost more than it.
      set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
  if(TILLERBY_UNITY_BUILD)
    list(TRANSFORM TB_UNITY_ALONE PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE alone)
    set_source_files_properties(${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TILLERBY_UNITY_BATCH_SIZE})
    # g++ takes a source included into a batch for a header, and warns of every type there
    # deriving from one of its anonymous namespace (a test fixture), which is right in a source.
    target_compile_options(${target} PRIVATE ${TB_UNITY_WARNINGS})
  endif()
endfunction()
