// The "cabinet" debugger: each session starts `cabinet-monitor --dap` (the program the setting
// cabinet.monitor names, else the one on PATH), which speaks the Debug Adapter Protocol on its
// standard input and output; the launch configuration's attributes go to it as they are.
const vscode = require("vscode");

function activate(context) {
  const factory = {
    createDebugAdapterDescriptor(session) {
      const monitor = vscode.workspace.getConfiguration("cabinet").get("monitor") || "cabinet-monitor";
      const folder = session.workspaceFolder?.uri.fsPath;
      return new vscode.DebugAdapterExecutable(monitor, ["--dap"], folder ? { cwd: folder } : {});
    },
  };
  context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory("cabinet", factory));
}

function deactivate() {}

module.exports = { activate, deactivate };
