// How the package stage reports to whoever runs it: the step it begins,
// for the status line, and the stops the player must be shown. The stage
// knows nothing else of its caller.
#ifndef CORVANTH_PACKAGE_PACKAGE_OBSERVER_H_
#define CORVANTH_PACKAGE_PACKAGE_OBSERVER_H_

namespace corvanth {

class PackageObserver {
 public:
  enum class Step {
    decompressing,   // name: the package (NAME.cgz)
    unpacking,       // name: the package
    creatingFolder,  // name: the record's directory
    writingFile,     // name: the record's file
  };
  enum class Stop {
    packageUnreadable,  // name: the package cannot be opened
    outputUnwritable,   // name: the intermediate file cannot be created
    recordsUnreadable,  // name: the intermediate file cannot be opened
    recordsDamaged,     // name: the intermediate file; earlier records stay applied
    fileUnwritable,     // name: the record's file could not be put in place
  };

  virtual ~PackageObserver() = default;
  virtual void packageStep(Step step, const char* name) = 0;
  virtual void packageStopped(Stop stop, const char* name) = 0;
};

}  // namespace corvanth

#endif  // CORVANTH_PACKAGE_PACKAGE_OBSERVER_H_
