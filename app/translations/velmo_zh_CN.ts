<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>About Vantel</source>
        <translation>关于 Vantel</translation>
    </message>
    <message>
        <source>Vantel, version %1</source>
        <translation>Vantel，%1 版</translation>
    </message>
    <message>
        <source>Wi-Fi camera viewer</source>
        <translation>Wi-Fi 摄像头查看器</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>ControlDialogs</name>
    <message>
        <source>Settings…</source>
        <translation>设置…</translation>
    </message>
    <message>
        <source>Find cameras…</source>
        <translation>查找摄像头…</translation>
    </message>
</context>
<context>
    <name>CvelmoDlg</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>&amp;About velmo...</source>
        <translation>关于 velmo(&amp;A)...</translation>
    </message>
    <message>
        <source>Take Photo</source>
        <translation>拍照</translation>
    </message>
    <message>
        <source>Record / Stop Record</source>
        <translation>录像 / 停止录像</translation>
    </message>
    <message>
        <source>Playback</source>
        <translation>回放</translation>
    </message>
    <message>
        <source>Full screen picture</source>
        <translation>全屏显示画面</translation>
    </message>
    <message>
        <source>Keep the picture&apos;s aspect</source>
        <translation>保持画面比例</translation>
    </message>
    <message>
        <source>Show link health</source>
        <translation>显示连接状态</translation>
    </message>
    <message>
        <source>Media folder…</source>
        <translation>媒体文件夹…</translation>
    </message>
    <message>
        <source>Keyboard shortcuts</source>
        <translation>键盘快捷键</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>空格键</translation>
    </message>
    <message>
        <source>R</source>
        <translation>R</translation>
    </message>
    <message>
        <source>the picture full screen (Esc leaves it)</source>
        <translation>全屏显示画面（Esc 退出全屏）</translation>
    </message>
    <message>
        <source>A</source>
        <translation>A</translation>
    </message>
    <message>
        <source>keep the picture&apos;s aspect, or stretch it</source>
        <translation>保持画面比例，或拉伸画面</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>Playback: open the media folder</source>
        <translation>回放：打开媒体文件夹</translation>
    </message>
    <message>
        <source>Ctrl+,</source>
        <translation>Ctrl+,</translation>
    </message>
    <message>
        <source>the camera&apos;s settings</source>
        <translation>摄像头设置</translation>
    </message>
    <message>
        <source>Ctrl+F</source>
        <translation>Ctrl+F</translation>
    </message>
    <message>
        <source>find cameras</source>
        <translation>查找摄像头</translation>
    </message>
    <message>
        <source>Enter, Esc</source>
        <translation>Enter、Esc</translation>
    </message>
    <message>
        <source>close the window</source>
        <translation>关闭窗口</translation>
    </message>
    <message>
        <source>Media folder</source>
        <translation>媒体文件夹</translation>
    </message>
    <message>
        <source>F11, double click on the picture</source>
        <translation>F11，双击画面</translation>
    </message>
    <message>
        <source>I</source>
        <translation>I</translation>
    </message>
    <message>
        <source>show or hide the link health over the picture</source>
        <translation>在画面上显示或隐藏链路状态</translation>
    </message>
    <message>
        <source>No picture arrived: no photo was taken.</source>
        <translation>没有收到画面：未拍照。</translation>
    </message>
    <message>
        <source>The photo could not be written: %1</source>
        <translation>照片无法写入：%1</translation>
    </message>
    <message>
        <source>No file manager could open the media folder: %1</source>
        <translation>没有文件管理器能打开媒体文件夹：%1</translation>
    </message>
    <message>
        <source>The recording stopped: %1 could not be written (%2).</source>
        <translation>录像已停止：%1 无法写入（%2）。</translation>
    </message>
    <message>
        <source>start preview fail, try again.</source>
        <translation>启动预览失败，请重试。</translation>
    </message>
    <message>
        <source>Start the camera first</source>
        <translation>请先按“开始”启动摄像头</translation>
    </message>
    <message>
        <source>No picture from the camera yet: nothing to record</source>
        <translation>摄像头还没有画面：无法录像</translation>
    </message>
    <message>
        <source>record fail, cannot create the file %1</source>
        <translation>录像失败，无法创建文件 %1</translation>
    </message>
    <message>
        <source>Stop Record</source>
        <translation>停止录像</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>录像</translation>
    </message>
    <message>
        <source>REC: %1</source>
        <translation>录像：%1</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>set sta params</source>
        <translation>设置入网参数</translation>
    </message>
    <message>
        <source>Stop Search</source>
        <translation>停止搜索</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>摄像头</translation>
    </message>
    <message>
        <source>STA</source>
        <translation>入网</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>REC: 00:00</source>
        <translation>录像：00:00</translation>
    </message>
    <message>
        <source>Recording saved: %1 · %2 · %3 pictures</source>
        <translation>录像已保存：%1 · %2 · %3 帧画面</translation>
    </message>
    <message>
        <source>no picture</source>
        <translation>无画面</translation>
    </message>
    <message>
        <source>Export for sharing…</source>
        <translation>导出以分享…</translation>
    </message>
    <message>
        <source>New window</source>
        <translation>新窗口</translation>
    </message>
    <message>
        <source>Ctrl+E</source>
        <translation>Ctrl+E</translation>
    </message>
    <message>
        <source>export the last recording for sharing (MP4)</source>
        <translation>将最近的录像导出以分享 (MP4)</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>a new window for another camera</source>
        <translation>为另一个摄像头打开新窗口</translation>
    </message>
    <message>
        <source>Export for sharing</source>
        <translation>导出以分享</translation>
    </message>
    <message>
        <source>Exporting %1…</source>
        <translation>正在导出 %1…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Recordings (*.avi)</source>
        <translation>录像 (*.avi)</translation>
    </message>
    <message>
        <source>Exported: %1 · %2</source>
        <translation>已导出：%1 · %2</translation>
    </message>
    <message>
        <source>Export cancelled</source>
        <translation>导出已取消</translation>
    </message>
    <message>
        <source>Could not export the recording.</source>
        <translation>无法导出录像。</translation>
    </message>
    <message>
        <source>Camera address of the new window:</source>
        <translation>新窗口的摄像头地址：</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>New window opened for the camera %1</source>
        <translation>已为摄像头 %1 打开新窗口</translation>
    </message>
    <message>
        <source>Could not open a new window.</source>
        <translation>无法打开新窗口。</translation>
    </message>
</context>
<context>
    <name>FindCamerasDialog</name>
    <message>
        <source>Find cameras</source>
        <translation>查找摄像头</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Network:</source>
        <translation>网络：</translation>
    </message>
    <message>
        <source>Clients List:</source>
        <translation>摄像头列表：</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>使用此摄像头</translation>
    </message>
    <message>
        <source>Join network</source>
        <translation>加入网络</translation>
    </message>
    <message>
        <source>Network name:</source>
        <translation>网络名称：</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>No search: the network must be an IPv4 address.</source>
        <translation>未搜索：网络须为 IPv4 地址。</translation>
    </message>
    <message>
        <source>Searching %1…</source>
        <translation>正在搜索 %1…</translation>
    </message>
    <message>
        <source>Stopped.</source>
        <translation>已停止。</translation>
    </message>
    <message>
        <source>Camera address: %1</source>
        <translation>摄像头地址：%1</translation>
    </message>
    <message>
        <source>No search: %1.</source>
        <translation>无法搜索：%1。</translation>
    </message>
    <message>
        <source>Search again</source>
        <translation>重新搜索</translation>
    </message>
    <message>
        <source>Start uses the camera at %1</source>
        <translation>“开始”使用的摄像头：%1</translation>
    </message>
    <message>
        <source>The network name must have 1 to %1 bytes.</source>
        <translation>网络名称须为 1 到 %1 个字节。</translation>
    </message>
    <message>
        <source>A Wi-Fi password has %1 to %2 bytes, or none for an open network.</source>
        <translation>WiFi 密码须为 %1 到 %2 个字节；开放网络不填密码。</translation>
    </message>
    <message>
        <source>The camera leaves this network and joins %1. It will then be found on that network under a new address.</source>
        <translation>摄像头将离开当前网络并加入 %1。之后须在该网络中以新的地址查找它。</translation>
    </message>
    <message>
        <source>Join %1</source>
        <translation>加入 %1</translation>
    </message>
    <message>
        <source>Join this computer to %1 too, then press Search again to find the camera there under its new address.</source>
        <translation>请让本电脑也加入 %1，然后按“重新搜索”，在该网络中找到摄像头的新地址。</translation>
    </message>
    <message>
        <source>The camera did not confirm. Check that it is on and that this computer is on its network, then try again.</source>
        <translation>摄像头没有确认。请检查摄像头已开机、本电脑在它的网络中，然后重试。</translation>
    </message>
    <message>
        <source>1 camera found</source>
        <translation>找到 1 个摄像头</translation>
    </message>
    <message>
        <source>%1 cameras found</source>
        <translation>找到 %1 个摄像头</translation>
    </message>
</context>
<context>
    <name>LiveStatus</name>
    <message>
        <source>Photo saved: %1</source>
        <translation>照片已保存：%1</translation>
    </message>
    <message>
        <source>Recording %1 · %2</source>
        <translation>正在录像 %1 · %2</translation>
    </message>
    <message>
        <source>No picture for %1 s — still trying %2</source>
        <translation>%1 秒没有画面 — 仍在尝试 %2</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>正在连接 %1…</translation>
    </message>
    <message>
        <source>Live · %1 · %2 fps · %3 × %4</source>
        <translation>实时 · %1 · %2 帧/秒 · %3 × %4</translation>
    </message>
    <message>
        <source>Received %1 fps · shown %2 fps</source>
        <translation>接收 %1 帧/秒 · 显示 %2 帧/秒</translation>
    </message>
    <message>
        <source>Lost %1 (UDP %2, TCP %3)</source>
        <translation>丢失 %1（UDP %2，TCP %3）</translation>
    </message>
    <message>
        <source>Picture age %1 ms</source>
        <translation>画面延迟 %1 毫秒</translation>
    </message>
    <message>
        <source>%1 · %2 × %3 · %4 Mbit/s</source>
        <translation>%1 · %2 × %3 · %4 Mbit/s</translation>
    </message>
    <message>
        <source> · no picture</source>
        <translation> · 无画面</translation>
    </message>
    <message>
        <source>Ready · simulated camera · press Start</source>
        <translation>就绪 · 模拟摄像头 · 请按“开始”</translation>
    </message>
    <message>
        <source>Ready · camera %1 · press Start</source>
        <translation>就绪 · 摄像头 %1 · 请按“开始”</translation>
    </message>
    <message>
        <source>No answer from %1 — is this computer on the camera&apos;s Wi-Fi?</source>
        <translation>%1 没有应答——本电脑是否连接到摄像头的 WiFi？</translation>
    </message>
    <message>
        <source>REC: %1</source>
        <translation>录像：%1</translation>
    </message>
    <message>
        <source>No picture for %1 s</source>
        <translation>已 %1 秒没有画面</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>cmd_Dialog</name>
    <message>
        <source>Wi-Fi name</source>
        <translation>WIFI名</translation>
    </message>
    <message>
        <source>Set name</source>
        <translation>修改WIFI名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Set password</source>
        <translation>修改密码</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>高</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>宽</translation>
    </message>
    <message>
        <source>Set resolution</source>
        <translation>修改分辨率</translation>
    </message>
    <message>
        <source>No password</source>
        <translation>密码清除</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>重启设备</translation>
    </message>
    <message>
        <source>Resolutions</source>
        <translation>获取分辨率</translation>
    </message>
    <message>
        <source>Wrong Wi-Fi name, please enter it again</source>
        <translation>错误的WIFI名，请重新输入</translation>
    </message>
    <message>
        <source>The Wi-Fi name is set!</source>
        <translation>设置名称成功！</translation>
    </message>
    <message>
        <source>Wrong password, please enter it again.</source>
        <translation>错误的密码，请重新输入。</translation>
    </message>
    <message>
        <source>The password is set!</source>
        <translation>设置密码成功！</translation>
    </message>
    <message>
        <source>Setting failed!</source>
        <translation>设置失败！</translation>
    </message>
    <message>
        <source>Done!</source>
        <translation>设置成功！</translation>
    </message>
    <message>
        <source>Wrong resolution</source>
        <translation>错误的分辨率</translation>
    </message>
    <message>
        <source>Resolution changed</source>
        <translation>修改成功</translation>
    </message>
    <message>
        <source>Changing the resolution failed</source>
        <translation>修改失败</translation>
    </message>
    <message>
        <source>Getting the list failed, please try again!</source>
        <translation>获取失败，请重试！</translation>
    </message>
    <message>
        <source>: </source>
        <comment>after the number of a resolution in the list</comment>
        <translation>：</translation>
    </message>
    <message>
        <source>Supported resolutions:
</source>
        <translation>支持的分辨率如下：
</translation>
    </message>
    <message>
        <source>Camera settings</source>
        <translation>Command</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>显示</translation>
    </message>
    <message>
        <source>A Wi-Fi name has %1 to %2 bytes.</source>
        <translation>WiFi 名称须为 %1 到 %2 个字节。</translation>
    </message>
    <message>
        <source>A Wi-Fi password has %1 to %2 bytes.</source>
        <translation>WiFi 密码须为 %1 到 %2 个字节。</translation>
    </message>
    <message>
        <source>Width and height are whole numbers from 1 to %1.</source>
        <translation>宽和高须为 1 到 %1 的整数。</translation>
    </message>
    <message>
        <source>Clear the camera&apos;s Wi-Fi password? Its network is then open to anyone in reach.</source>
        <translation>清除摄像头的 WiFi 密码？之后附近的任何人都能连接它的网络。</translation>
    </message>
    <message>
        <source>Clear the password</source>
        <translation>清除密码</translation>
    </message>
    <message>
        <source>Reboot the camera? Its picture and its settings are away until it is back.</source>
        <translation>重启摄像头？重启完成之前没有画面，也不能设置。</translation>
    </message>
</context>
</TS>
