// The program's pieces are added here as they are built.
namespace CliFrontEndNs {}
