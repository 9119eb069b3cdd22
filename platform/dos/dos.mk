# The DOS build: TLSETUP.EXE and DRENNO.EXE as .COM images (no MZ header, so
# DOS loads them as .COM whatever the extension) from the same installer/ and
# logdump/ sources as the host programs, the DOS back end, the DOS stand-ins,
# the test programs of the acceptance run, and the DOS diskettes. Run from
# the top of the tree: make -f platform/dos/dos.mk [OUT=DIR], into build/dos
# unless OUT names another folder. What is up to date is not made again.

OUT     := build/dos
# No built-in rules: they would take the dependency files for programs to link.
MAKEFLAGS += --no-builtin-rules
.SUFFIXES:
OBJ     := $(OUT)/obj
CXX     := g++
LD      := ld
OBJCOPY := objcopy

DOSFLAGS := -m16 -march=i386 -ffreestanding -nostdlib -nostdinc++ -Iplatform/dos/include -I. \
    -std=c++17 -Os -Wall -Wextra -fno-exceptions -fno-rtti -fno-pie -fno-pic \
    -fno-stack-protector -fno-asynchronous-unwind-tables -fno-threadsafe-statics \
    -fno-use-cxa-atexit -fno-delete-null-pointer-checks -ffunction-sections -fdata-sections \
    -mregparm=3 -mpreferred-stack-boundary=2
# -mregparm=3 (arguments in EAX, EDX, ECX) and a 4-byte stack alignment keep
# the 32-bit code of -m16 small; the assembly entries say regparm(0) in dos.h.
LDFLAGS  := -m elf_i386 -T platform/dos/com.ld --gc-sections -nostdlib --no-warn-rwx-segments

BACKEND := $(OBJ)/platform/dos/crt0.o \
    $(patsubst %.cpp,$(OBJ)/%.o,$(wildcard platform/dos/*.cpp platform/common/*.cpp))

TLSETUP_OBJ := $(patsubst %.cpp,$(OBJ)/%.o,$(wildcard installer/*.cpp))
DRENNO_OBJ  := $(patsubst %.cpp,$(OBJ)/%.o,$(wildcard logdump/*.cpp))

# One .COM image per source file of the stand-ins left here and of the test
# programs; the unpacker and the placeholders come from tools/, where their
# host sources are too.
TOOL_SRC := $(wildcard platform/dos/tools/*.cpp)
TEST_SRC := $(wildcard tests/dos/*.cpp)
TOOLS := $(foreach f,$(TOOL_SRC),$(OUT)/tools/$(shell echo $(basename $(notdir $(f))) | tr a-z A-Z).EXE)
# The placeholders among the package's programs, from their list.
PROGRAMS_LIST := tools/placeholders/programs.txt
PLACEHOLDERS := $(shell awk '/^[A-Z]/ && $$2 != "own" {print $$1}' $(PROGRAMS_LIST))
TOOLS += $(OUT)/tools/PKUNZIP.EXE $(foreach p,$(PLACEHOLDERS),$(OUT)/tools/$(p).EXE)
TESTS := $(foreach f,$(TEST_SRC),$(OUT)/tests/$(shell echo $(basename $(notdir $(f))) | tr a-z A-Z).COM)
# DRENNO with the start-up's processor check forced to "older than a 386":
# DOSBox emulates no 8086 or 286, so the refusal is tested through it.
TESTS += $(OUT)/tests/OLDCPU.COM
# The floor of DRENNO's DOS benchmark (tests/logdump/dosbench.py).
TESTS += $(OUT)/tests/DFLOOR.COM

PROGRAMS := $(OUT)/TLSETUP.EXE $(OUT)/DRENNO.EXE

# The diskettes, from DOS programs only: TLSETUP, the unpacker, and in
# TOLVA.ZIP the real DRENNO with placeholders for the package's other
# programs. The builder takes them in one folder, under their DOS names.
DISKFILES := $(OUT)/TLSETUP.EXE $(OUT)/DRENNO.EXE $(OUT)/tools/PKUNZIP.EXE \
    $(foreach p,$(PLACEHOLDERS),$(OUT)/tools/$(p).EXE)
DISKPROGS := $(OBJ)/diskprograms

DISKS := $(OUT)/PROGRAM.IMG $(OUT)/PROGRAM.360 $(OUT)/SAMPLE.IMG $(OUT)/SAMPLE.360 \
    $(OUT)/disks/PROGRAM/TOLVA.ZIP $(OUT)/disks/SAMPLE/EXCLUDE.LST
# What goes into the diskettes besides the programs (the folders too, so that
# a file taken away counts) and the builders.
DISKSRC := $(shell find tools/disks/files) tools/disks/mkdosdisks.sh tools/disks/mkdisks.sh \
    $(PROGRAMS_LIST)

.PHONY: all
.SECONDARY:
.SECONDEXPANSION:
all: $(OBJ)/sizes.stamp $(DISKS)
	@echo '$(OUT): $(words $(PROGRAMS) $(TOOLS) $(TESTS)) programs and the diskettes are up to date'

# The trees in $(OUT)/disks/ and the images $(OUT)/{PROGRAM,SAMPLE}.{IMG,360},
# made again when a program or a file of theirs changed, after the sizes, so
# that what was made and its sizes are the last lines printed.
$(DISKS) &: $(DISKFILES) $(DISKSRC) | $(OBJ)/sizes.stamp
	@rm -rf $(DISKPROGS) && mkdir -p $(DISKPROGS) && ln -s $(abspath $(DISKFILES)) $(DISKPROGS)/
	@tools/disks/mkdosdisks.sh $(OUT) tools/disks/files $(DISKPROGS)

# The size of each image made since the last run ($? is those newer than the
# stamp), and how far its segment is in use. DRENNO's goal is 12 KB: its code
# shares the segment with the buffers its speed on DOS rests on (the table's
# and the screen's), and the checks that keep a log from being lost took it
# past 8 KB.
$(OBJ)/sizes.stamp: $(PROGRAMS) $(TOOLS) $(TESTS)
	@for f in $?; do \
	    e=$(OBJ)/$$(basename $$f).elf; \
	    img=$$(stat -c %s $$f); \
	    end=$$(nm $$e | awk '$$3=="__bss_end" {print $$1}'); \
	    goal=""; \
	    case $$f in */TLSETUP.EXE) goal=" (goal: under 40960)";; */DRENNO.EXE) goal=" (goal: under 12288)";; esac; \
	    printf '%-28s %6d bytes%s; segment in use to %sh, then 8 KiB of stack\n' \
	        $$f $$img "$$goal" $$(echo $$end | sed 's/^0*//' | tr a-f A-F); \
	done
	@touch $@

$(OBJ)/%.o: %.cpp
	@mkdir -p $(dir $@)
	@echo '  CXX  $<'
	@$(CXX) $(DOSFLAGS) -MMD -MP -c $< -o $@

$(OBJ)/%.o: %.S
	@mkdir -p $(dir $@)
	@echo '  AS   $<'
	@$(CXX) -m16 -march=i386 -c $< -o $@

# link: image, its ELF (symbols, for the report) and its map.
define link
	@mkdir -p $(dir $@) $(OBJ)
	@echo '  LD   $@'
	@$(LD) $(LDFLAGS) -Map=$(OBJ)/$(notdir $@).map -o $(OBJ)/$(notdir $@).elf $(filter %.o,$^)
	@$(OBJCOPY) -O binary -j .text -j .rodata -j .data $(OBJ)/$(notdir $@).elf $@
endef

$(OUT)/TLSETUP.EXE: platform/dos/com.ld $(BACKEND) $(TLSETUP_OBJ)
	$(link)

# DRENNO's calls go a few frames deep and print nothing formatted: well under
# 1 KB of stack, so 4 KB is reserved and the rest goes to its buffers, which
# set its speed on DOS.
DRENNO_STACK := --defsym=STACK_SIZE=0x1000
$(OUT)/DRENNO.EXE $(OUT)/tests/OLDCPU.COM $(OUT)/tests/DFLOOR.COM: LDFLAGS += $(DRENNO_STACK)

$(OUT)/DRENNO.EXE: platform/dos/com.ld $(BACKEND) $(DRENNO_OBJ)
	$(link)

$(OBJ)/platform/dos/crt0-oldcpu.o: platform/dos/crt0.S
	@mkdir -p $(dir $@)
	@echo '  AS   $< (processor check forced)'
	@$(CXX) -m16 -march=i386 -DKIT_FORCE_OLD_CPU -c $< -o $@

$(OUT)/tests/OLDCPU.COM: platform/dos/com.ld $(OBJ)/platform/dos/crt0-oldcpu.o \
        $(filter-out %/crt0.o,$(BACKEND)) $(DRENNO_OBJ)
	$(link)

# The unpacker: its DOS part and the part both machines share.
$(OUT)/tools/PKUNZIP.EXE: platform/dos/com.ld $(BACKEND) $(OBJ)/tools/pkunzip/dos.o \
    $(OBJ)/tools/pkunzip/unzip.o
	$(link)

# The placeholders: one source, the name and what it stands for from the list.
what = $(shell awk '$$1 == "$(1)" {$$1 = $$2 = ""; sub(/^ +/, ""); print}' $(PROGRAMS_LIST))
$(OBJ)/tools/placeholders/%.o: tools/placeholders/placeholder.cpp $(PROGRAMS_LIST)
	@mkdir -p $(dir $@)
	@echo '  CXX  $< ($*)'
	@$(CXX) $(DOSFLAGS) -DPROGNAME='"$*"' -DPROGWHAT='"$(call what,$*)"' -MMD -MP -c $< -o $@

$(foreach p,$(PLACEHOLDERS),$(OUT)/tools/$(p).EXE): $(OUT)/tools/%.EXE: platform/dos/com.ld \
    $(BACKEND) $(OBJ)/tools/placeholders/%.o
	$(link)

lower = $(shell echo $(1) | tr A-Z a-z)
$(OUT)/tools/%.EXE: platform/dos/com.ld $(BACKEND) $$(OBJ)/platform/dos/tools/$$(call lower,$$*).o
	$(link)

$(OUT)/tests/DFLOOR.COM: platform/dos/com.ld $(BACKEND) $(OBJ)/tests/logdump/dfloor.o
	$(link)

$(OUT)/tests/%.COM: platform/dos/com.ld $(BACKEND) $$(OBJ)/tests/dos/$$(call lower,$$*).o
	$(link)

-include $(shell find $(OBJ) -name '*.d' 2>/dev/null)
