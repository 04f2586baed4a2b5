# Fonts and images compiled into the program as BinaryData; each resource is
# named after its file, with the dot turned into an underscore.
set(ZAV_RESOURCE_DIR ${CMAKE_SOURCE_DIR}/src/resources)
file(GLOB ZAV_COVER_IMAGES CONFIGURE_DEPENDS ${ZAV_RESOURCE_DIR}/images/covers/*.jpg)

juce_add_binary_data(zav_resources
    SOURCES
        ${ZAV_RESOURCE_DIR}/fonts/PretendardRegular.otf
        ${ZAV_RESOURCE_DIR}/fonts/PretendardSemiBold.otf
        ${ZAV_RESOURCE_DIR}/images/logo.png
        ${ZAV_COVER_IMAGES})
set_target_properties(zav_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)
